#pragma once

// The recognition structures: containers, resampler, character classifier,
// search parameters, candidates and tracks, layout templates, the recogniser,
// the channel record, the stop-watches and the engine interface loader.
#include "recognition/Zemtar_structs_chan.h"
#include "recognition/Zemtar_structs_containers.h"
#include "recognition/Zemtar_structs_divine.h"
#include "recognition/Zemtar_structs_engine.h"
#include "recognition/Zemtar_structs_interpol.h"
#include "recognition/Zemtar_structs_maker.h"
#include "recognition/Zemtar_structs_pattern.h"
#include "recognition/Zemtar_structs_search.h"
#include "recognition/Zemtar_structs_stopwatch.h"
