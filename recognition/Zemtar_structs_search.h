#pragma once

#include <cstdint>
#include <memory>

#include "recognition/Zemtar_structs_containers.h"

// The plate-search parameters, symbol and plate candidates and vehicle tracks
// that the product's search, segmentation and tracking fill and the layout
// templates read. Owning classes cannot be copied.

class Lp_Search {
 public:
  Lp_Search();
  Lp_Search(const Lp_Search&) = delete;
  Lp_Search& operator=(const Lp_Search&) = delete;
  virtual ~Lp_Search() { Image.Free(); }

  Word_Image Image;
  std::int32_t Param1 = 0;
  double Param2 = 0.0;
  std::int32_t Param3 = 0;
  std::int32_t Param4 = 0;
  double Param5 = 0.0;
  double Param6 = 0.0;
  std::int32_t Param7 = 0, Param8 = 0, Param9 = 0, Param10 = 0, Param11 = 0, Param12 = 0, Param13 = 0, Param14 = 0,
               Param15 = 0, Param16 = 0, Param17 = 0, Param18 = 0;
  bool Param19 = false;
  // Working copies of parameters 8, 9, 10, 11, 15, 16, 12, 13, 14 (1-based
  // numbering in the product: WorkingValues[0] is working value 1).
  std::int32_t WorkingValues[9] = {};
  std::int32_t Spare = 0;
};

// One symbol candidate; filled by the segmentation.
struct Lp_Object {
  std::int32_t Slot1 = 0;
  std::int32_t Weight = 0;  // additive size measure
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  std::int32_t Width = 0;  // stored, not recomputed from the box
  std::int32_t Height = 0;
  Word_Image Image;
  std::int32_t Slot2 = 0;
  std::int32_t Valid = 0;  // zero: the plate text gets '*' in its place
};

class Lp_ObjectVect {
 public:
  Lp_ObjectVect() = default;
  Lp_ObjectVect(const Lp_ObjectVect&) = delete;
  Lp_ObjectVect& operator=(const Lp_ObjectVect&) = delete;
  virtual ~Lp_ObjectVect() { Free(); }

  // n > 0 fresh objects; anything held before is released.
  void Alloc(std::int32_t n);
  void Free();

  std::unique_ptr<Lp_Object[]> Items;
  std::int32_t Count = 0;
};

struct Lp_Rect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// One plate candidate. It owns its images and its symbol objects; Free
// releases them (a plate is also released with its vector).
struct Lp_Plate {
  void Free();

  unsigned char Reserved1[44] = {};
  char Text[20] = {};  // one character per symbol, '*' for an invalid one, zero-terminated
  double Conf[16] = {};
  Lp_Rect Boxes[16] = {};
  std::int32_t SymbolCount = 0;
  std::int32_t FirstValid = 0;
  std::int32_t ValidCount = 0;
  unsigned char Reserved2[8] = {};
  std::unique_ptr<Word_Image> Images[2];
  std::unique_ptr<Lp_ObjectVect> Objects;
  std::int32_t Family = 0;
  std::int32_t Kind = 0;
  unsigned char Reserved3[8] = {};
};

class Lp_PlateVect {
 public:
  Lp_PlateVect() = default;
  Lp_PlateVect(const Lp_PlateVect&) = delete;
  Lp_PlateVect& operator=(const Lp_PlateVect&) = delete;
  virtual ~Lp_PlateVect() { Free(); }

  // n > 0 empty plates; anything held before is released.
  void Alloc(std::int32_t n);
  void Free();

  std::unique_ptr<Lp_Plate[]> Items;
  std::int32_t Count = 0;
  std::unique_ptr<std::int32_t[]> Buf;  // spare array
  std::int32_t BufLen = 0;
};

// A point of a vehicle's route; only the tracking stage gives it meaning.
struct LP_RoutePoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

template <typename T>
class Array1D {
 public:
  Array1D() = default;
  Array1D(const Array1D&) = delete;
  Array1D& operator=(const Array1D&) = delete;
  ~Array1D() { Free(); }

  void Alloc(std::int32_t n) {
    if (n <= 0) return;
    Data = std::make_unique<T[]>(n);
    Count = n;
  }
  void Free() {
    Data.reset();
    Count = 0;
  }

  std::unique_ptr<T[]> Data;
  std::int32_t Count = 0;
  std::int32_t Step = 1;
};

class Lp_CarTrack {
 public:
  Lp_CarTrack() = default;
  Lp_CarTrack(const Lp_CarTrack&) = delete;
  Lp_CarTrack& operator=(const Lp_CarTrack&) = delete;
  virtual ~Lp_CarTrack() { Clear(); }

  void Clear();

  std::int32_t Counters[4] = {};
  Array1D<LP_RoutePoint> Routes[3];
};

class Lp_Velocity {
 public:
  Lp_Velocity() = default;
  Lp_Velocity(const Lp_Velocity&) = delete;
  Lp_Velocity& operator=(const Lp_Velocity&) = delete;
  virtual ~Lp_Velocity() = default;

  std::int32_t Values[2] = {};
  Lp_CarTrack Tracks[2];
  std::int32_t Spare = 0;
};
