// ModelJson: a KivMotion model as JSON and back, for `kivmotion info --json`
// and `kivmotion convert`. docs/format.md describes the schema.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "kivmotion/motion/KivMotion.h"

// Floats are kept as float so that the JSON text is the shortest that reads
// back to the same float; objects keep the order their members are added in.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

// Which members ModelToJson writes.
enum class ModelJsonForm {
  // What `info --json` shows of a loaded (or partly loaded) model: counts,
  // sheet path and size, parts, animations without their key times and
  // keys, dictionary. Its size follows what the file holds, not what it
  // declares.
  Info,
  // `info --json --keys`: Info with every animation's key_times and keys.
  InfoWithKeys,
  // What `convert` writes: everything a KivMotion file holds, so that
  // ModelFromJson gives the model back. The sheet is its file name only; the
  // declared animation count and every animation's keys are added.
  Model,
};

// Adds the model's members to `out` (an object), in the schema's order.
void ModelToJson(const kivmotion::KivMotion& motion, ModelJsonForm form, Json& out);

// The dictionary's names with their animation numbers, sorted by name.
std::vector<std::pair<std::string, int32_t>> SortedDictionary(const kivmotion::KivMotion& motion);

// Fills `motion` (which must be empty) from a JSON document in the Model
// form; members the Info form adds are accepted and ignored. False, with
// "<json path>: <what was expected>" in `problem`, for a value of the wrong
// kind or range, a missing member or one the schema does not have. The
// model's consistency beyond that (dictionary, pivots, groups) is checked
// when it is written.
bool ModelFromJson(const Json& json, kivmotion::KivMotion& motion, std::string& problem);

// What ParseModelJson builds at most, whatever the text: containers nested
// MAX_JSON_DEPTH deep (the schema's deepest number is 9 down) and values
// taking MAX_JSON_BYTES in memory, each counted with its allocation overhead.
constexpr int MAX_JSON_DEPTH = 16;
constexpr int64_t MAX_JSON_BYTES = 4 * kivmotion::MAX_LOAD_BYTES;

// Parses a JSON document for ModelFromJson, reading it once, front to back,
// and counting each value before it is built. Refused, with the value's path
// in `problem`: containers nested deeper than MAX_JSON_DEPTH, a document past
// MAX_JSON_BYTES, a member given twice in one object, a number beyond the
// float range. The Info form's "warnings" are skipped unbuilt; an integer
// written -0 is kept as the float -0, so that its sign is not lost. A text
// that is no JSON gives the parser's "parse error at line L, column C: ...".
bool ParseModelJson(std::FILE* file, Json& json, std::string& problem);
bool ParseModelJson(std::string_view text, Json& json, std::string& problem);

// The JSON text of a document, indented by `indent` spaces, safe on a
// terminal: DEL, the C1 controls and the bidirectional controls inside
// strings are written as \u escapes, which every JSON reader reads back as
// the same characters. With `replaceInvalid`, bytes that are not UTF-8 become
// U+FFFD (info shows what it can); otherwise they throw Json::type_error.
std::string DumpJson(const Json& json, int indent, bool replaceInvalid);
