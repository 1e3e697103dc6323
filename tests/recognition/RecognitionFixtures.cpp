/*
 * Builds shared inputs for the recognition tests: a hand-set two-pixel network, a logistic helper,
 * a pixel-image writer, and a filler that turns Box rows into Lp_ObjectVect entries.
 */
#include "tests/recognition/RecognitionFixtures.h"

#include <cmath>

namespace recognition_test {

testing_support::NetworkFile TwoPixelNetwork(const std::string& alphabet) {
  testing_support::NetworkFile net;
  net.name = "two pixels";
  net.width = 2;
  net.height = 1;
  net.alphabet = alphabet;
  net.flags = std::string(alphabet.size(), '\0');
  net.hidden = 2;
  // Rows are the inputs and the bias, columns are the hidden units: the left pixel feeds hidden 1
  // with weight 3, the right pixel hidden 0 with weight 2.
  net.w1 = {0, 3,        // input 0 (left pixel)
            2, 0,        // input 1 (right pixel)
            0, 0};       // bias
  net.w2 = {4,  0,  0,   // hidden 0
            0,  4,  0,   // hidden 1
            -2, -2, 0};  // bias
  return net;
}

double Logistic(double x) { return 1.0 / (std::exp(-x) + 1.0); }

void SetImage(Word_Image& image, std::int32_t width, std::int32_t height, std::initializer_list<int> pixels) {
  image.Alloc(width, height);
  auto* p = image.Block();
  // Writes the values in order from the start of the block, one int16 each.
  for (int v : pixels) *p++ = static_cast<std::int16_t>(v);
}

// Frees first, so a vector can be refilled. A negative width or height is taken from the edges;
// for example, {20,2,28,14} gets width 8 and height 12.
void Fill(Lp_ObjectVect& symbols, const std::vector<Box>& boxes) {
  symbols.Free();
  symbols.Alloc(static_cast<std::int32_t>(boxes.size()));
  Lp_Object* o = symbols.Items.get();
  for (const Box& b : boxes) {
    o->Left = b.left, o->Top = b.top, o->Right = b.right, o->Bottom = b.bottom;
    o->Width = b.width >= 0 ? b.width : b.right - b.left;
    o->Height = b.height >= 0 ? b.height : b.bottom - b.top;
    o->Weight = b.weight;
    o->Valid = b.valid;
    ++o;
  }
}

}  // namespace recognition_test
