/*
 * Sets the search defaults and the steps that allocate and release the object vectors, plate
 * vectors and vehicle tracks. Each Alloc frees what its vector held before allocating, and a count
 * of zero or less leaves the vector untouched.
 */
#include "recognition/Zemtar_structs_search.h"

#include <algorithm>
#include <iterator>

Lp_Search::Lp_Search()
    : Param1(32640),
      Param2(0.95),
      Param3(10),
      Param5(14.2),
      Param6(2.0),
      Param7(4),
      Param8(10),
      Param9(60),
      Param10(4),
      Param11(19),
      Param12(1),
      Param13(3),
      Param14(8),
      Param15(50),
      Param16(135),
      Param17(200),
      Param18(300),
      Param19(false) {
  // Copied from the parameters so that each working value starts equal to its parameter.
  const std::int32_t working[9] = {Param8, Param9, Param10, Param11, Param15, Param16, Param12, Param13, Param14};
  // WorkingValues follows the header's order, so index 4 starts at Param15 = 50 and index 6 at
  // Param12 = 1.
  std::copy(std::begin(working), std::end(working), WorkingValues);
}

void Lp_ObjectVect::Alloc(std::int32_t n) {
  if (n <= 0) return;
  Free();
  Items = std::make_unique<Lp_Object[]>(n);
  Count = n;
}

void Lp_ObjectVect::Free() {
  Items.reset();
  Count = 0;
}

void Lp_Plate::Free() {
  Images[0].reset();
  Images[1].reset();
  Objects.reset();
}

void Lp_PlateVect::Alloc(std::int32_t n) {
  if (n <= 0) return;
  Free();
  Items = std::make_unique<Lp_Plate[]>(n);
  Count = n;
}

void Lp_PlateVect::Free() {
  if (Items && Count != 0)
    for (std::int32_t i = 0; i < Count; ++i) Items[i].Free();
  Items.reset();
  Count = 0;
  Buf.reset();
  BufLen = 0;
}

void Lp_CarTrack::Clear() {
  for (auto& route : Routes) route.Free();
  std::fill(std::begin(Counters), std::end(Counters), 0);
}
