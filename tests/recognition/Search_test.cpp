/*
 * Checks the default parameters of Lp_Search and that its WorkingValues start as copies of chosen
 * parameters in a fixed order. It also checks that the plate, object and track containers release
 * what they own, zero their counts, and accept a repeated Free.
 */
#include <gtest/gtest.h>

#include "recognition/Zemtar_structs.h"

namespace {

TEST(Search, ParametersAndWorkingValues) {
  Lp_Search s;
  EXPECT_FALSE(s.Image.IsValid());
  EXPECT_EQ(s.Param1, 32640);
  EXPECT_EQ(s.Param2, 0.95);
  EXPECT_EQ(s.Param3, 10);
  EXPECT_EQ(s.Param5, 14.2);
  EXPECT_EQ(s.Param6, 2.0);
  const std::int32_t ints[] = {s.Param7,  s.Param8,  s.Param9,  s.Param10, s.Param11, s.Param12,
                               s.Param13, s.Param14, s.Param15, s.Param16, s.Param17, s.Param18};
  EXPECT_EQ(std::vector<std::int32_t>(std::begin(ints), std::end(ints)),
            (std::vector<std::int32_t>{4, 10, 60, 4, 19, 1, 3, 8, 50, 135, 200, 300}));
  EXPECT_FALSE(s.Param19);
  // The copy order is Param8 to Param11, then Param15 and Param16, then Param12 to Param14. That
  // puts 50 and 135 at indices 4 and 5.
  const std::int32_t copies[] = {s.Param8,  s.Param9,  s.Param10, s.Param11, s.Param15,
                                 s.Param16, s.Param12, s.Param13, s.Param14};
  EXPECT_EQ(std::vector<std::int32_t>(std::begin(s.WorkingValues), std::end(s.WorkingValues)),
            std::vector<std::int32_t>(std::begin(copies), std::end(copies)));
  EXPECT_EQ(s.WorkingValues[4], 50);
  EXPECT_EQ(s.WorkingValues[5], 135);
}

TEST(Search, PlateVectFreesOwnedPlatesAndIsRepeatable) {
  Lp_PlateVect plates;
  // Free on a fresh vector leaves the items null and the count 0.
  plates.Free();
  EXPECT_EQ(plates.Items, nullptr);
  EXPECT_EQ(plates.Count, 0);

  plates.Alloc(2);
  plates.Items[0].Objects = std::make_unique<Lp_ObjectVect>();
  plates.Items[0].Objects->Alloc(3);
  plates.Items[0].Objects->Items[1].Image.Alloc(5, 5);
  plates.Items[1].Images[1] = std::make_unique<Word_Image>();
  plates.Buf = std::make_unique<std::int32_t[]>(4);
  plates.BufLen = 4;

  Lp_Plate& first = plates.Items[0];
  // Freeing one plate alone drops its Objects; the vector's Free then has to release the other
  // plate's image and the buffer.
  first.Free();
  EXPECT_EQ(first.Objects, nullptr);
  plates.Free();  // the leak checker sees the second plate's image released
  EXPECT_EQ(plates.Items, nullptr);
  EXPECT_EQ(plates.Count, 0);
  EXPECT_EQ(plates.Buf, nullptr);
  EXPECT_EQ(plates.BufLen, 0);
  // A second Free on the emptied vector must be harmless.
  plates.Free();
}

TEST(Search, ObjectVectAndTracks) {
  Lp_ObjectVect objects;
  objects.Free();
  objects.Alloc(2);
  EXPECT_EQ(objects.Count, 2);
  // Alloc leaves new objects with Valid 0; Fill in the fixtures sets it explicitly.
  EXPECT_EQ(objects.Items[1].Valid, 0);
  objects.Items[0].Image.Alloc(3, 3);
  objects.Free();
  objects.Free();
  EXPECT_EQ(objects.Items, nullptr);
  EXPECT_EQ(objects.Count, 0);

  Lp_Velocity velocity;
  EXPECT_EQ(velocity.Values[0], 0);
  EXPECT_EQ(velocity.Values[1], 0);
  Lp_CarTrack& track = velocity.Tracks[1];
  for (auto& route : track.Routes) {
    EXPECT_EQ(route.Step, 1);
    route.Alloc(4);
  }
  track.Counters[2] = 9;
  // Clear releases each route's data and zeroes its count and the counters, but keeps Step at 1.
  track.Clear();
  for (const auto& route : track.Routes) {
    EXPECT_EQ(route.Data, nullptr);
    EXPECT_EQ(route.Count, 0);
    EXPECT_EQ(route.Step, 1);
  }
  EXPECT_EQ(track.Counters[2], 0);
}

}  // namespace
