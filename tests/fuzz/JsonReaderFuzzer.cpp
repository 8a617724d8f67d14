// libFuzzer target of convert's JSON path: any bytes are read as a model's
// JSON form (ParseModelJson, then ModelFromJson), and a model that the writer
// accepts must come back whole: its text loads as the same model, and that
// model's JSON reads back as the same model again. A crash, a sanitizer
// report, a leak, or a model that does not come back is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kivmotion/core/Log.h"
#include "kivmotion/motion/KivMotion.h"
#include "tests/support/ModelDifference.h"
#include "tools/kivmotion/model/ModelJson.h"

using namespace kivmotion;

namespace {

// Models with more key records than this are read but not round-tripped,
// which would take most of the run on a few inputs.
constexpr int64_t MAX_ROUND_TRIP_KEY_RECORDS = 1 << 16;

int64_t KeyRecords(const KivMotion& motion) {
  int64_t records = 0;
  for (const KivAnimation& animation : motion.animations) {
    records += int64_t{motion.part_count} * animation.keyCount;
  }
  return records;
}

[[noreturn]] void Broken(const char* what, const std::string& detail, const std::string& text) {
  fprintf(stderr, "%s: %s\n%s\n", what, detail.c_str(), text.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The writer's and the loader's lines say nothing a finding needs.
  SetLogHandler([](LogLevel, LogCategory, std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json json;
  std::string problem;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!ParseModelJson(input, json, problem)) {
    return 0;
  }
  KivMotion motion;
  std::string text;
  if (!ModelFromJson(json, motion, problem) || KeyRecords(motion) > MAX_ROUND_TRIP_KEY_RECORDS ||
      !motion.Write_TXT(text, &problem)) {
    return 0;
  }
  KivMotion loaded;
  if (!loaded.Load_TXT(text, "written.txt", Vector2(1, 1), static_cast<SDL_Texture*>(nullptr))) {
    Broken("the written text does not load", loaded.lastProblem, text);
  }
  const std::string difference = ModelDifference(motion, loaded);
  if (!difference.empty()) {
    Broken("the written text loads as another model", difference, text);
  }
  Json again = Json::object();
  ModelToJson(loaded, ModelJsonForm::Model, again);
  std::string dumped;
  try {
    dumped = DumpJson(again, 1, false);
  } catch (const Json::exception&) {
    return 0;  // a name that is not UTF-8 has no JSON form
  }
  Json reread;
  KivMotion back;
  if (!ParseModelJson(dumped, reread, problem) || !ModelFromJson(reread, back, problem)) {
    Broken("the model's own JSON does not read back", problem, dumped);
  }
  const std::string jsonDifference = ModelDifference(loaded, back);
  if (!jsonDifference.empty()) {
    Broken("the model's own JSON reads back as another model", jsonDifference, dumped);
  }
  return 0;
}
