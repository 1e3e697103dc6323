#include <gtest/gtest.h>

#include <vector>

#include "recognition/Zemtar_structs.h"

namespace {

using Pixels = std::vector<std::vector<int>>;  // rows of pixels

void Load(Word_Image& image, const Pixels& rows) {
  image.Alloc(static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()));
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < rows[y].size(); ++x) image.Rows[y][x] = static_cast<std::int16_t>(rows[y][x]);
}

Pixels Read(const Word_Image& image) {
  Pixels rows(image.Height, std::vector<int>(image.Width));
  for (std::int32_t y = 0; y < image.Height; ++y)
    for (std::int32_t x = 0; x < image.Width; ++x) rows[y][x] = image.Rows[y][x];
  return rows;
}

Pixels Uniform(int width, int height, int value) { return Pixels(height, std::vector<int>(width, value)); }

TEST(Interpol, WorkedExamples) {
  struct Case {
    const char* name;
    Pixels source;
    int width, height;
    Pixels expected;
  };
  const Case cases[] = {
      {"ramp doubled", {{0, 100, 200, 300}}, 8, 1, {{0, 56, 100, 150, 200, 225, 300, 143}}},
      // The fourth sum is about -1.25 and is stored as 0.
      {"negative sum clamps to 0", {{0, 0, 255}}, 8, 1, {{0, 11, 17, 0, 111, 242, 209, 62}}},
      // Separable: inside rows are 500 x 0.9375 x 0.9375 = 439.45 between samples.
      {"uniform 3x3 to 6x6",
       Uniform(3, 3, 500),
       6,
       6,
       {{500, 468, 500, 468, 500, 250},
        {468, 439, 468, 439, 468, 234},
        {500, 468, 500, 468, 500, 250},
        {468, 439, 468, 439, 468, 234},
        {500, 468, 500, 468, 500, 250},
        {250, 234, 250, 234, 250, 125}}},
      {"own size reproduces the source", {{5, 32640, 0}, {7, 8, 9}}, 3, 2, {{5, 32640, 0}, {7, 8, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Word_Image source, destination;
    Load(source, c.source);
    Lp_Interpol().Resize(source, c.width, c.height, destination);
    EXPECT_EQ(Read(destination), c.expected);
    EXPECT_EQ(Read(source), c.source);
  }
}

TEST(Interpol, SumAboveTheLimitClampsTo32640) {
  // At t = 0.1 the weight of the tap after the sample is negative: a dark
  // pixel there between bright ones pushes the sum above the bright value.
  Word_Image source, destination;
  Load(source, {{32640, 32640, 0, 32640}});
  Lp_Interpol().Resize(source, 40, 1, destination);
  EXPECT_EQ(destination.Rows[0][11], 32640);
  EXPECT_EQ(destination.Rows[0][10], 32640);  // on the source pixel itself
  EXPECT_LT(destination.Rows[0][15], 32640);
}

TEST(Interpol, DestinationStorageAndEmptyInputs) {
  Word_Image source;
  Load(source, {{1, 2}, {3, 4}});

  Word_Image destination;
  destination.Alloc(4, 4);
  const std::int16_t* block = destination.Block();
  Lp_Interpol().Resize(source, 4, 4, destination);
  EXPECT_EQ(destination.Block(), block) << "a destination of the requested size keeps its storage";

  for (const auto& [width, height] : {std::pair{0, 4}, std::pair{4, -1}}) {
    Lp_Interpol().Resize(source, width, height, destination);
    EXPECT_EQ(destination.Width, 4);
    EXPECT_EQ(destination.Block(), block);
  }

  // An empty source would leave new pixels unwritten: the destination stays as it was.
  Word_Image empty, untouched;
  Load(untouched, {{9, 9, 9}});
  Lp_Interpol().Resize(empty, 6, 6, untouched);
  EXPECT_EQ(Read(untouched), (Pixels{{9, 9, 9}}));
  Word_Image fresh;
  Lp_Interpol().Resize(empty, 6, 6, fresh);
  EXPECT_FALSE(fresh.IsValid());
}

}  // namespace
