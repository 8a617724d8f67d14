// ModelDifference: the first field in which two KivMotion models differ, for
// the writer's round-trip tests and the fuzzer.
#pragma once

#include <string>

#include "kivmotion/motion/KivMotion.h"

// Empty when the models are equal in every field the file format stores and
// every float bit (names, counts, tables, keys, dictionary, sheet file name);
// otherwise a description of the first difference. The parts' size is
// compared only when compareSizes is set: it follows from the load scale,
// which no file records.
std::string ModelDifference(const kivmotion::KivMotion& a, const kivmotion::KivMotion& b,
                            bool compareSizes = true);
