// Tests of `kivmotion convert` and of the model's JSON form: both ways on the
// demo's file, the exact round trip through JSON of every repository file and
// of random models, the JSON path of a bad value, and what is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <random>

#include "kivmotion/core/Globals.h"
#include "tests/support/ModelDifference.h"
#include "tests/support/RandomKivMotionFile.h"
#include "tests/support/TestSupport.h"
#include "tools/kivmotion/cli/ToolSupport.h"
#include "tools/kivmotion/cli/ToolTestSupport.h"
#include "tools/kivmotion/model/ModelJson.h"

using namespace kivmotion;

namespace {

// Tests below rely on what this file holds, such as its 26 part slots, its five animations and the
// 26 keys of animation 2, so a change to it must be carried into their expected values.
std::string DemoFile() { return SourceDir() + "/data/Animations/KivBreath1.txt"; }

// AddressSanitizer holds freed blocks back for a while and pads every
// allocation, so memory bounds are looser under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr long SANITIZER_FACTOR = 3;
#else
// With a factor of 1 the limits hold as written; under the sanitizer a limit of 64 MB becomes 192
// MB.
constexpr long SANITIZER_FACTOR = 1;
#endif

class ConvertCommandTest : public testing::Test {
 protected:
  // Loaded models name their sheet as the JSON form does: without a folder.
  void SetUp() override {
    // The folder is a global of the run-time, and the tool runs in this same process, so the
    // change reaches both Load and the in-process commands. It has to be saved before it is
    // cleared.
    savedImagesFolder = imagesFolder;
    imagesFolder = "";
  }
  // Without this, later tests in the same program would go on with an empty images folder.
  void TearDown() override { imagesFolder = savedImagesFolder; }

  // Silent because some tests load files that may be refused; the reason is still in
  // motion.lastProblem, which callers print when a load had to succeed.
  bool Load(KivMotion& motion, const std::string& path) {
    RuntimeLogRedirect quiet(nullptr);
    return motion.Load_TXT(path, Vector2(1, 1));
  }

  // The model through its JSON text and back, expected to be the same model
  // and to give the same JSON text again.
  void ExpectJsonRoundTrip(const KivMotion& first) {
    Json json = Json::object();
    ModelToJson(first, ModelJsonForm::Model, json);
    const std::string text = json.dump(2);
    KivMotion second;
    std::string problem;
    // A failed ASSERT leaves only this helper and not the test that called it, so the random loop
    // also checks HasFailure() to stop at the first bad file.
    ASSERT_TRUE(ModelFromJson(Json::parse(text), second, problem)) << problem << "\n" << text;
    EXPECT_EQ(ModelDifference(first, second), "") << text;
    Json again = Json::object();
    ModelToJson(second, ModelJsonForm::Model, again);
    // Comparing the texts as well covers whatever the JSON form holds beyond what ModelDifference
    // looks at.
    EXPECT_EQ(again.dump(2), text);
  }

  TempFolder folder;
  std::string savedImagesFolder;
};

// One chain of conversions, text to JSON to text to JSON, in which each result is the next input.
// The model is checked after the first step, the text after the second and the JSON after the
// third.
TEST_F(ConvertCommandTest, DemoFileConvertsBothWaysExactly) {
  const std::string json = folder.Path("breath.json");
  const ToolRun toJson = Kivmotion({"convert", DemoFile(), json});
  ASSERT_EQ(toJson.status, 0) << toJson.err;
  EXPECT_EQ(toJson.out, "");
  EXPECT_EQ(toJson.err, "");

  KivMotion demo;
  ASSERT_TRUE(Load(demo, DemoFile()));
  KivMotion fromJson;
  std::string problem;
  // Parsed by the JSON library itself and not by the tool's ParseModelJson, so the output is shown
  // to be ordinary JSON; the next conversion takes it through the tool's own reader.
  ASSERT_TRUE(ModelFromJson(Json::parse(ReadWholeFile(json)), fromJson, problem)) << problem;
  EXPECT_EQ(ModelDifference(demo, fromJson), "");
  // A fixed number from the demo, because the comparison above would also hold for two models that
  // had both lost their keys.
  EXPECT_EQ(fromJson.animations[2].keys.size(), 26u);

  const std::string text = folder.Path("breath.txt");
  const ToolRun toText = Kivmotion({"convert", json, text});
  ASSERT_EQ(toText.status, 0) << toText.err;
  // The expected text is what Write_TXT gives for the loaded demo and not the demo file's own
  // bytes, since a text OUT is in canonical form and may be laid out differently.
  std::string canonical;
  ASSERT_TRUE(demo.Write_TXT(canonical));
  EXPECT_EQ(ReadWholeFile(text), canonical);

  // The upper-case extension is deliberate: FormOf takes "json" and "JSON", each spelled exactly
  // so.
  const std::string again = folder.Path("again.JSON");
  ASSERT_EQ(Kivmotion({"convert", text, again}).status, 0);
  EXPECT_EQ(ReadWholeFile(again), ReadWholeFile(json));

  // What info --json --keys prints is the model too.
  const ToolRun info = Kivmotion({"info", "--json", "--keys", DemoFile()});
  ASSERT_EQ(info.status, 0);
  // The output has to be stored under a .json name, as convert tells the form from the extension
  // alone.
  const std::string described = folder.Write("described.json", info.out);
  const std::string describedText = folder.Path("described.txt");
  const ToolRun fromInfo = Kivmotion({"convert", described, describedText});
  EXPECT_EQ(fromInfo.status, 0) << fromInfo.err;
  EXPECT_EQ(ReadWholeFile(describedText), canonical);
}

TEST_F(ConvertCommandTest, EveryRepositoryFileAndRandomModelsSurviveJson) {
  for (const char* folderName : {"/kivmotion/motion/testdata", "/data/Animations"}) {
    // The iterator does not go into subfolders. Every .txt file directly in these two folders has
    // to load, so a file meant to be refused cannot be kept there under that extension.
    for (const auto& entry : std::filesystem::directory_iterator(SourceDir() + folderName)) {
      if (entry.path().extension() != ".txt") {
        continue;
      }
      SCOPED_TRACE(entry.path().string());
      KivMotion motion;
      ASSERT_TRUE(Load(motion, entry.path().string())) << motion.lastProblem;
      ExpectJsonRoundTrip(motion);
    }
  }
  // The seed is fixed so that the file number in a failure's trace can be found again on the next
  // run.
  RandomKivMotionFile generator(20261222);
  int loaded = 0;
  for (int i = 0; i < 500 && !HasFailure(); ++i) {
    const std::string text = generator.Make();
    KivMotion motion;
    // A random file that the loader refuses is skipped, as there is no model to send through JSON.
    if (!Load(motion, folder.Write("random.txt", text))) {
      continue;
    }
    ++loaded;
    SCOPED_TRACE("file " + std::to_string(i) + ":\n" + text);
    ExpectJsonRoundTrip(motion);
  }
  // Keeps the test from passing on skipped files: of the 500, at most 99 may be refused.
  EXPECT_GT(loaded, 400);
}

// JSON a person edited: whatever the edit, the model is either refused with
// a reason or written as a text that loads back as that same model.
TEST_F(ConvertCommandTest, EditedJsonIsWrittenExactlyOrRefused) {
  std::vector<Json> sources;
  for (const char* name : {"tiny.txt", "stick.txt", "combined.txt"}) {
    KivMotion motion;
    ASSERT_TRUE(Load(motion, SourceDir() + "/kivmotion/motion/testdata/" + name));
    Json json = Json::object();
    ModelToJson(motion, ModelJsonForm::Model, json);
    sources.push_back(json);
  }
  // The fixed seed repeats the same edits from run to run, but the standard leaves the algorithm
  // of uniform_int_distribution open, so another standard library may draw different ones.
  std::mt19937 rng(7);
  // Both ends are included, so pick(0, slots) can give slots itself, one past the last slot
  // number.
  const auto pick = [&](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(rng);
  };
  // Returns a reference, so an edit changes the document in place. The array must not be empty:
  // size 0 would ask for a number from 0 to -1, which the distribution does not allow.
  const auto any = [&](Json& array) -> Json& {
    return array[static_cast<size_t>(pick(0, static_cast<int64_t>(array.size()) - 1))];
  };
  int written = 0;
  for (int i = 0; i < 600 && !HasFailure(); ++i) {
    // A fresh copy each round, so edits never add up beyond the one to three made here.
    Json json = sources[static_cast<size_t>(pick(0, 2))];
    Json& parts = json["parts"];
    Json& animations = json["animations"];
    const int64_t slots = json["part_count"].get<int64_t>();
    for (int64_t edits = pick(1, 3); edits > 0; --edits) {
      // Eleven kinds of edit are drawn, 0 to 10; 10 has no case of its own and lands in the
      // default branch.
      switch (pick(0, 10)) {
        case 0:
          // Each call of any() draws again, so the two bounds may go to different animations. A
          // range can therefore come out empty or reversed, for example when a first_part of 3
          // meets an end_part of 1.
          any(animations)["first_part"] = pick(0, slots);
          any(animations)["end_part"] = pick(0, slots);
          break;
        case 1:
          any(animations)["root_part"] = pick(0, slots + 1);
          break;
        case 2:
          // Runs from -1, the lowest parent the reader takes, to two past the last slot, so that
          // both usable and impossible parents turn up.
          any(parts)["parent"] = pick(-1, slots + 1);
          break;
        case 3: {
          // The number is drawn apart from the name, so an entry may lead to another animation
          // than the one it is named after. If an earlier edit of this round erased the
          // dictionary, the indexing makes a new one that holds just this entry.
          const std::string prefixes[] = {"", "KivSheet", "x", "Birch"};
          json["dictionary"][prefixes[pick(0, 3)] + any(animations)["name"].get<std::string>()] =
              pick(0, static_cast<int64_t>(animations.size()) - 1);
          break;
        }
        case 4:
          json.erase("dictionary");
          break;
        case 5:
          json["max_rig_parts"] = pick(0, slots);
          break;
        case 6: {
          // The empty name and the one with a carriage return try what a text form built of lines
          // may be unable to hold; "idle" and "walk" may repeat a name already in use.
          const char* const names[] = {"idle", "walk", "", "a\rb"};
          any(animations)["name"] = names[pick(0, 3)];
          break;
        }
        case 7:
          // Declares the real number of animations or up to two more, never fewer.
          json["declared_animations"] = animations.size() + static_cast<size_t>(pick(0, 2));
          break;
        case 8: {
          Json& groups = any(any(animations)["keys"])["parts"];
          // Without this check, size() - 1 would wrap around on a key that has no groups.
          if (!groups.empty()) {
            groups.erase(groups.size() - 1);
          }
          break;
        }
        case 9:
          any(parts).erase("local_points");
          break;
        default: {
          Json& groups = any(any(animations)["keys"])["parts"];
          if (!groups.empty()) {
            Json& group = any(groups);
            // The new number may equal that of another group in the same key, so duplicate parts
            // are tried too.
            group["part"] = pick(0, slots - 1);
            group["order"] = pick(0, 3);
            // Both values are easily changed by a trip through text: -0.0f compares equal to 0 and
            // differs only in its sign, and 0.1f has no exact binary value.
            group["rotation"] = pick(0, 1) == 0 ? -0.0f : 0.1f;
          }
        }
      }
    }
    KivMotion model;
    std::string problem;
    std::string text;
    RuntimeLogRedirect quiet(nullptr);
    // Either step may refuse, and the writer runs only on a model the reader took. Both report
    // through the same string, so the check below covers whichever one refused.
    if (!ModelFromJson(json, model, problem) || !model.Write_TXT(text, &problem)) {
      EXPECT_NE(problem, "");
      continue;
    }
    ++written;
    SCOPED_TRACE("edit " + std::to_string(i) + ":\n" + json.dump() + "\n" + text);
    KivMotion loaded;
    // The writer accepted this model, so the loader has to accept its text; a refusal here means
    // that the two disagree on what a file can hold.
    ASSERT_TRUE(Load(loaded, folder.Write("edited.txt", text))) << loaded.lastProblem;
    EXPECT_EQ(ModelDifference(model, loaded), "");
  }
  // Most edits keep the model one that a file can hold.
  EXPECT_GT(written, 200);
}

TEST_F(ConvertCommandTest, BadJsonIsNamedByItsPathAndNothingIsWritten) {
  // Made once from the demo; each case below changes its own copy, so that the message can come
  // only from that one change.
  Json demo = Json::object();
  {
    KivMotion motion;
    ASSERT_TRUE(Load(motion, DemoFile()));
    ModelToJson(motion, ModelJsonForm::Model, demo);
  }
  struct Case {
    std::function<void(Json&)> change;
    std::string message;
  };
  // The numbers in the messages are the demo's: 26 slots bound end_part and part_count, animation
  // 1 has six keys, so erasing one time or key leaves five against a key_count of 6, and five
  // animations make 4 the highest dictionary value.
  const Case cases[] = {
      {[](Json& j) { j["animations"][2]["keys"][5]["parts"][3]["alpha"] = "high"; },
       "animations[2].keys[5].parts[3].alpha: expected a number"},
      // JSON has no text for a float beyond the largest; "@" stands for 1e39.
      {[](Json& j) { j["animations"][0]["keys"][1]["parts"][0]["position"][1] = "@"; },
       "animations[0].keys[1].parts[0].position[1]: expected a finite number"},
      {[](Json& j) { j["animations"][0]["keys"][0]["parts"][0]["part"] = -1; },
       "animations[0].keys[0].parts[0].part: expected an integer from 0 to 2147483647"},
      {[](Json& j) { j["animations"][0]["keys"][0]["parts"][0]["active"] = 1; },
       "animations[0].keys[0].parts[0].active: expected true or false"},
      {[](Json& j) { j["animations"][1].erase("key_count"); }, "animations[1].key_count: missing"},
      {[](Json& j) { j["animations"][3]["key_count"] = 1; },
       "animations[3].key_count: expected an integer from 2 to 10000"},
      {[](Json& j) { j["animations"][3]["end_part"] = 2; },
       "animations[3].end_part: expected an integer from 8 to 26"},
      {[](Json& j) { j["animations"][1]["key_times"].erase(0); },
       "animations[1].key_times: expected an array of 6 integers (key_count)"},
      {[](Json& j) { j["animations"][1]["keys"].erase(0); },
       "animations[1].keys: expected an array of 6 keys (key_count)"},
      {[](Json& j) {
         // The braces make a JSON array of three numbers, one short of what a rect needs.
         j["parts"][1]["rect"] = {1, 2, 3};
       },
       "parts[1].rect: expected an array of 4 integers"},
      {[](Json& j) { j["parts"][0]["colour"] = "red"; },
       "parts[0].colour: not a member of the schema"},
      {[](Json& j) { j["parts"][4]["slot"] = 5; }, "parts[4].slot: expected 4"},
      {[](Json& j) { j["part_count"] = 3; },
       "part_count: expected 26, the number of entries of parts"},
      {[](Json& j) { j["dictionary"]["KivSheetidle"] = 9; },
       "dictionary.KivSheetidle: expected an integer from 0 to 4"},
      {[](Json& j) { j.erase("parts"); }, "parts: missing"},
      {[](Json& j) { j = Json::array(); }, "the document: expected an object"},
      // What the schema allows but no file can hold is the writer's refusal.
      {[](Json& j) { j["animations"][0]["name"] = "idle,2"; },
       "animation 0 \"idle,2\" name \"idle,2\" holds a comma"},
      {[](Json& j) { j["sheet"]["file"] = std::string(300, 's') + ".png"; },
       "the sheet file name is longer than 256 characters"},
  };
  const std::string in = folder.Path("in.json");
  // OUT exists beforehand with known content, so each refusal can be seen to have left it
  // untouched and not merely to have made no file.
  const std::string out = folder.Write("out.txt", "old\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Json changed = demo;
    c.change(changed);
    std::string text = changed.dump(1);
    const size_t huge = text.find("\"@\"");
    if (huge != std::string::npos) {
      // Three characters go, the quotes along with the mark, so that 1e39 stands as a bare number.
      // It fits a double but lies beyond the largest float, about 3.4e38.
      text.replace(huge, 3, "1e39");
    }
    folder.Write("in.json", text);
    const ToolRun run = Kivmotion({"convert", in, out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("kivmotion convert: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(ReadWholeFile(out), "old\n");
  }

  // Column 14 is the closing brace: the comma before it, in column 13, calls for another value.
  folder.Write("in.json", "{\"parts\": [1,}");
  const ToolRun syntax = Kivmotion({"convert", in, out});
  EXPECT_EQ(syntax.status, 1);
  EXPECT_NE(syntax.err.find(in + ": parse error at line 1, column 14"), std::string::npos)
      << syntax.err;
  EXPECT_EQ(ReadWholeFile(out), "old\n");
}

TEST_F(ConvertCommandTest, WhatCannotBeReadOrWrittenIsRefused) {
  const std::string fifo = folder.Path("fifo.json");
  // No process writes to this FIFO, so a reader that simply opened it would wait forever; convert
  // has to refuse it by its kind.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A folder whose name ends in .json passes the extension check, which leaves the failure to the
  // writing of OUT.
  std::filesystem::create_directory(folder.Path("folder.json"));
  const std::string bad = folder.Write("bad.txt", "SPRITESHEET_FILENAME,x.png\nTOTAL_NUM_PARTS\n");
  // A name the text form holds as bytes but JSON cannot: it is not UTF-8.
  const std::string latin1 = folder.Write(
      "latin1.txt",
      "SPRITESHEET_FILENAME,x.png\nTOTAL_NUM_PARTS,1\nROOT_INDEX,0\nTOTAL_NUM_ANIMATIONS,0\n"
      "PART_INDEX,0\nPART_NAME,t\xEAte\n");
  const std::string out = folder.Write("out.json", "old\n");
  struct Case {
    std::vector<std::string> args;
    // Status 1 means that the work failed, 2 that the command line was wrong: an unknown extension
    // or a missing OUT.
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{folder.Path("gone.json"), out}, 1, "File not found: " + folder.Path("gone.json")},
      {{fifo, out}, 1, fifo + " is a FIFO, not a regular file"},
      {{bad, out}, 1, bad + ":2: line has no comma"},
      {{latin1, out}, 1, "parts[0].name is not UTF-8 text, which JSON cannot hold"},
      {{DemoFile(), folder.Path("folder.json")}, 1, folder.Path("folder.json")},
      {{DemoFile(), folder.Path("out.yaml")}, 2, "OUT must end in .txt, .TXT or .json"},
      {{folder.Path("in"), out}, 2, "IN must end in .txt, .TXT or .json"},
      {{DemoFile()}, 2, "kivmotion convert: no OUT given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Kivmotion(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(ReadWholeFile(out), "old\n");
  }
  // Both extensions are checked before IN is read, so an OUT of unknown form is never created.
  EXPECT_FALSE(std::filesystem::exists(folder.Path("out.yaml")));
}

// Documents made to hurt the reader: each is refused (or read) at once with
// bounded memory, naming where it goes wrong.
TEST_F(ConvertCommandTest, HostileDocumentsAreRefusedCheaplyWithTheirPath) {
  // The number in the middle is out of range as well, but the nesting limit is met first, at the
  // seventeenth bracket, and that is the message expected.
  const std::string deep = std::string(100000, '[') + "1e39" + std::string(100000, ']');
  std::string manyAnimations =
      "{\"sheet\": {\"file\": \"x.png\"}, \"parts\": [], \"animations\": [";
  // Some 210 KB of text declares 10,000 animations of 10,000 keys, 100 million in all. Each count
  // is within its own limit, so only the budget for the whole file can refuse them.
  for (int i = 0; i < 10000; ++i) {
    manyAnimations += std::string(i > 0 ? "," : "") + "{\"key_count\": 10000}";
  }
  manyAnimations += "]}";
  // Four million zeros take some 8 MB of text and far more once built.
  std::string wide = "[";
  for (int i = 0; i < 4200000; ++i) {
    wide += "0,";
  }
  // The last zero has no comma after it, so the text is valid JSON and only its size once built is
  // left to refuse it.
  wide += "0]";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
    // The limit for rows that name none: 64 MB, counted in kilobytes. Two rows set their own, one
    // of them by dividing MAX_JSON_BYTES by 1024.
    int64_t mostKilobytes = 64 * 1024;  // above the test's own
  };
  const Case cases[] = {
      {"nested 100,000 deep", deep, "nested more than 16 deep"},
      {"a member given twice",
       "{\"sheet\": {\"file\": \"x.png\"}, \"parts\": [], \"animations\": [], "
       "\"animations\": []}",
       "animations: given twice in one object"},
      {"a duplicate deep inside",
       "{\"parts\": [{}, {\"name\": \"a\", \"rect\": [0, 0, 1, 1], \"name\": \"b\"}]}",
       "parts[1].name: given twice in one object"},
      // The key times up to the budget are made before the refusal.
      {"no parts, keys past the budget", manyAnimations,
       "].key_count: takes the key tables past the load budget", 2 * 64 * 1024},
      {"values past the document's bound", wide,
       "the document takes more than " + std::to_string(MAX_JSON_BYTES) + " bytes",
       MAX_JSON_BYTES / 1024},
      {"a float beyond the range in an array", "{\"parts\": [[1, 2, 3e38, [1e39]]]}",
       "parts[0][3][0]: expected a finite number"},
      {"a report of a failed load",
       "{\"ok\": false, \"problem\": \"in.txt:7: line has no comma\", \"sheet\": {\"file\": "
       "\"x.png\"}, \"parts\": [], \"animations\": []}",
       "ok: the document reports a load that failed (in.txt:7: line has no comma)"},
      {"a problem without ok",
       "{\"problem\": \"gone\", \"sheet\": {\"file\": \"x.png\"}, \"parts\": [], "
       "\"animations\": []}",
       "problem: the document reports a load that failed (gone)"},
      {"an integer written -0", "{\"sheet\": {\"file\": \"x.png\"}, \"parts\": [{\"parent\": -0}]}",
       "parts[0].parent: expected an integer from -1 to 2147483647"},
  };
  const std::string in = folder.Path("in.json");
  const std::string out = folder.Write("out.txt", "old\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("in.json", c.text);
    // Each case gets a process of its own because a process's peak memory never goes down:
    // measured here, one large case would hide all that follow.
    const ChildRun child = RunInChild(
        [&] {
          const ToolRun run = Kivmotion({"convert", in, out});
          // The tool's status and messages travel back as one string, so "1 " at its start is
          // convert's status, while child.exitStatus is that of the child process itself.
          return std::to_string(run.status) + " " + run.err;
        },
        30.0);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitStatus, 0);
    EXPECT_EQ(child.output.substr(0, 2), "1 ");
    EXPECT_NE(child.output.find(c.message), std::string::npos) << child.output;
    // The parent's peak is taken off because this test already holds the large texts it built,
    // which are not the reader's doing.
    EXPECT_LT(child.peakKilobytes - child.parentPeakKilobytes, c.mostKilobytes * SANITIZER_FACTOR);
    EXPECT_EQ(ReadWholeFile(out), "old\n");
  }
}

// What the reader keeps and drops: info's warnings are not built however
// long, and a float written -0 keeps its sign through to the text form.
TEST_F(ConvertCommandTest, TheReaderSkipsWarningsAndKeepsTheSignOfZero) {
  Json model = Json::object();
  {
    KivMotion motion;
    ASSERT_TRUE(Load(motion, DemoFile()));
    ModelToJson(motion, ModelJsonForm::Model, model);
  }
  // A marker that can be found in the dumped text. The sign has to be put in by hand there, as the
  // test is about -0 written without a decimal point, which a JSON parser would normally read as
  // the integer 0.
  model["animations"][0]["keys"][0]["parts"][0]["rotation"] = 12345;
  std::string text = model.dump();
  const size_t rotation = text.find("12345");
  ASSERT_NE(rotation, std::string::npos);
  text.replace(rotation, 5, "-0");
  // Twenty megabytes of warnings, which a whole-document parse held as some
  // twenty times that.
  std::string warnings = "\"warnings\": [";
  const std::string warning = "\"" + std::string(1000, 'w') + "\"";
  for (int i = 0; i < 20000; ++i) {
    warnings += (i > 0 ? "," : "") + warning;
  }
  // Position 1 is just after the opening brace, so the warnings become the first member and the
  // reader has to get past them before it meets the model.
  text.insert(1, warnings + "], ");

  Json json;
  std::string problem;
  ASSERT_TRUE(ParseModelJson(text, json, problem)) << problem;
  EXPECT_FALSE(json.contains("warnings"));
  const Json& zero = json["animations"][0]["keys"][0]["parts"][0]["rotation"];
  // Checked first because an integer zero has no sign to keep.
  ASSERT_TRUE(zero.is_number_float());
  EXPECT_TRUE(std::signbit(zero.get<float>()));

  const std::string in = folder.Write("in.json", text);
  const std::string out = folder.Path("out.txt");
  const ChildRun child = RunInChild(
      [&] {
        const ToolRun run = Kivmotion({"convert", in, out});
        return std::to_string(run.status) + " " + run.err;
      },
      30.0);
  // Equality and not a search: status 0 followed by nothing, so the tool printed no message
  // either.
  EXPECT_EQ(child.output, "0 ");
  EXPECT_LT(child.peakKilobytes - child.parentPeakKilobytes, 64 * 1024 * SANITIZER_FACTOR);
  KivMotion loaded;
  ASSERT_TRUE(Load(loaded, out)) << loaded.lastProblem;
  // signbit is needed because -0 equals 0, so a plain comparison would not notice a lost sign.
  EXPECT_TRUE(std::signbit(loaded.animations[0].keys[0][0].rotation));
}

// A file that declares many slots and keys but fills no group: its JSON
// holds no group for each of them.
TEST_F(ConvertCommandTest, KeysThatNoGroupFillsAreNotWrittenOneByOne) {
  // 1000 slots in 980 keys make 980,000 possible groups. The limit of 1,048,576 bytes used below
  // leaves about one byte for each, so writing them singly could not pass.
  const std::string wide = folder.Write(
      "wide.txt",
      "SPRITESHEET_FILENAME,x.png\nTOTAL_NUM_PARTS,1000\nROOT_INDEX,0\nTOTAL_NUM_ANIMATIONS,1\n"
      "ANIMATION_NAME,a\nANIMATION_NUMBER,0\nANIMATION_KEY_COUNT,980\n");
  const std::string json = folder.Path("wide.json");
  const ToolRun info = Kivmotion({"info", wide, "--json", "--keys"});
  EXPECT_EQ(info.status, 0);
  EXPECT_LT(info.out.size(), 1u << 20);
  ASSERT_EQ(Kivmotion({"convert", wide, json}).status, 0);
  EXPECT_LT(std::filesystem::file_size(json), 1u << 20);
  // Small output alone would not prove much, so the model is also read back from the JSON and
  // compared with the first one, to show that leaving the groups out lost nothing.
  const std::string back = folder.Path("back.txt");
  ASSERT_EQ(Kivmotion({"convert", json, back}).status, 0);
  KivMotion first;
  KivMotion second;
  ASSERT_TRUE(Load(first, wide));
  ASSERT_TRUE(Load(second, back)) << second.lastProblem;
  EXPECT_EQ(ModelDifference(first, second), "");
}

}  // namespace
