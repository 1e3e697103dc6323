#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "recognition/Zemtar_structs.h"
#include "tests/support/NetworkFile.h"

namespace recognition_test {

// Two inputs, two hidden units, three classes named by `alphabet`: a symbol
// dark on the left and bright on the right is class 0 with the confidence
// s(4 s(2) - 2), about 0.8210; the mirrored symbol is class 1; a flat one is
// class 0 with 0.5.
testing_support::NetworkFile TwoPixelNetwork(const std::string& alphabet = "ABC");
double Logistic(double x);

void SetImage(Word_Image& image, std::int32_t width, std::int32_t height, std::initializer_list<int> pixels);

// A symbol box; width and height default to the box's own, the object is valid.
struct Box {
  std::int32_t left, top, right, bottom;
  std::int32_t width = -1, height = -1;
  std::int32_t weight = 0;
  std::int32_t valid = 1;
};
void Fill(Lp_ObjectVect& symbols, const std::vector<Box>& boxes);

}  // namespace recognition_test
