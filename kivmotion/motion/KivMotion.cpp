// KivMotion: the model and its text-file loader.
//
// Index (grep for the banners):
//   [MODEL]    construction, Reset, GetAnimationIndex, ScaleToScreen
//   [TEXT]     Split, GetBaseName, SplitFileName, FileExists
//   [NUMBERS]  conversion of fields to integers and reals
//   [READER]   the state of one Load_TXT call and its line handlers
//   [LOAD]     Load_TXT, LoadBytes
//
// The reader keeps the format's behaviour for every well-formed file and adds
// one rule per way a file can be malformed, each failing the load with
// "<filename>:<line>: <what is wrong>". Together they make every loaded model
// safe to play: every index a player follows (key numbers, part groups, PART
// and ORDER values, the rig's slots) lies inside its table, every animation in
// use has at least two keys and its tables, and every real is finite.

#include "kivmotion/motion/KivMotion.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/internal/LogMessage.h"
#include "kivmotion/core/internal/RegularFile.h"
#include "kivmotion/motion/internal/FileNames.h"

namespace kivmotion {

// ===========================================================================
// [MODEL]
// ===========================================================================

KivMotion::KivMotion() { Reset(); }

KivMotion::~KivMotion() { Reset(); }

void KivMotion::Reset() {
  max_rig_parts = 0;
  part_count = 0;
  total_animations = 0;
  dictionary.clear();
  if (sheetBorrowed) {
    // The game's texture: forgotten, not destroyed.
    sheet.texture = nullptr;
    sheetBorrowed = false;
  }
  sheet.free();
  sheetFile.clear();
  parts.clear();
  animations.clear();
  lastProblem.clear();
}

int32_t KivMotion::GetAnimationIndex(std::string sheetPrefix, std::string animationName) {
  const auto found = dictionary.find(sheetPrefix + animationName);
  if (found == dictionary.end()) {
    Log(LogLevel::Warning, LogCategory::Motion, "\nAnimation not found in dictionary.\n");
    return 0;
  }
  return found->second;
}

void KivMotion::ScaleToScreen(Vector2& v, int32_t screenWidth, int32_t screenHeight) {
  v.x = static_cast<float>(screenWidth) * v.x / 800.0f;
  v.y = static_cast<float>(screenHeight) * v.y / 600.0f;
}

// ===========================================================================
// [TEXT]
// ===========================================================================

void Split(const std::string& line, char delimiter, std::vector<std::string>& pieces) {
  size_t start = 0;
  size_t found = line.find(delimiter);
  if (found == std::string::npos) {
    return;
  }
  while (found != std::string::npos) {
    pieces.push_back(line.substr(start, found - start));
    start = found + 1;
    found = line.find(delimiter, start);
  }
  pieces.push_back(line.substr(start));
}

std::string GetBaseName(std::string path) {
  std::string extension;
  SplitFileName(path, extension);
  return path;
}

void SplitFileName(std::string& name, std::string& extension) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    extension.clear();
  } else {
    extension = name.substr(dot);
    name.erase(dot);
  }
}

namespace {

// A value of the file as a message shows it: at most MAX_QUOTED_LENGTH bytes,
// cut before a UTF-8 sequence that would not fit, and "..." where it was cut.
std::string QuotedValue(std::string_view value) {
  if (value.size() <= MAX_QUOTED_LENGTH) {
    return std::string(value);
  }
  size_t cut = MAX_QUOTED_LENGTH;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return std::string(value.substr(0, cut)) + "...";
}

}  // namespace

bool FileExists(std::string path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// ===========================================================================
// [NUMBERS]
// ===========================================================================

namespace {

enum class Conversion { Ok, NotANumber, OutOfRange };

// White space as the C library's conversions skip it.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Base-10 integer as the standard conversion reads it: leading white space,
// an optional sign, digits, and nothing after the digits is looked at. A
// value outside int32 is out of range.
Conversion ConvertInt(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || !IsDigit(text[i])) {
    return Conversion::NotANumber;
  }
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (magnitude <= kLimit) {
      magnitude = magnitude * 10 + (text[i] - '0');
    }
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX || signedValue < INT32_MIN) {
    return Conversion::OutOfRange;
  }
  value = static_cast<int32_t>(signedValue);
  return Conversion::Ok;
}

// 32-bit float as the standard conversion reads it (leading white space, an
// optional sign, decimal or hexadecimal forms, reading stops at the first
// character that does not fit). A result that is not finite (an overflow,
// "inf", "nan") is out of range: players cannot draw it.
// Plain decimals of at most seven digits and at most ten decimal places, the
// common case, are M / 10^k with both operands exact in float, so one
// correctly rounded division gives the same float as the C library. False
// for every other form.
bool ConvertShortDecimal(std::string_view text, float& value) {
  static constexpr float POWERS_OF_TEN[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                              1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  const char* at = text.data();
  const char* const end = at + text.size();
  const bool negative = at < end && *at == '-';
  if (negative || (at < end && *at == '+')) {
    ++at;
  }
  // Unsigned, so that a long run of digits wraps harmlessly before it is
  // refused by its count.
  uint32_t digits = 0;
  const char* const first = at;
  while (at < end && IsDigit(*at)) {
    digits = digits * 10 + static_cast<uint32_t>(*at++ - '0');
  }
  int digitCount = static_cast<int>(at - first);
  int places = 0;
  if (at < end && *at == '.') {
    const char* const fraction = ++at;
    while (at < end && IsDigit(*at)) {
      digits = digits * 10 + static_cast<uint32_t>(*at++ - '0');
    }
    places = static_cast<int>(at - fraction);
    digitCount += places;
  }
  // An exponent or a hexadecimal prefix needs the full conversion.
  if (digitCount == 0 || digitCount > 7 ||
      (at < end && (*at == 'e' || *at == 'E' || *at == 'x' || *at == 'X'))) {
    return false;
  }
  const float magnitude = static_cast<float>(digits) / POWERS_OF_TEN[places];
  value = negative ? -magnitude : magnitude;
  return true;
}

Conversion ConvertReal(std::string_view text, float& value) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) {
    ++i;
  }
  if (ConvertShortDecimal(text.substr(i), value)) {
    return Conversion::Ok;
  }
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  // The fast path covers plain decimal text, which is what files hold.
  // from_chars takes no plus sign and no hexadecimal prefix; those forms and
  // anything it refuses go to strtof on a terminated copy.
  const char* digits = first;
  if (digits < last && *digits == '+') {
    ++digits;
  }
  const char* afterSign = digits < last && *digits == '-' ? digits + 1 : digits;
  const bool plain = !(digits != first && digits < last && *digits == '-') &&
                     !(last - afterSign >= 2 && afterSign[0] == '0' &&
                       (afterSign[1] == 'x' || afterSign[1] == 'X'));
  if (plain) {
    float parsed = 0;
    const auto result = std::from_chars(digits, last, parsed, std::chars_format::general);
    if (result.ec == std::errc()) {
      if (!std::isfinite(parsed)) {
        return Conversion::OutOfRange;
      }
      value = parsed;
      return Conversion::Ok;
    }
  }
  const std::string copy(first, last);
  char* end = nullptr;
  const float parsed = strtof(copy.c_str(), &end);
  if (end == copy.c_str()) {
    return Conversion::NotANumber;
  }
  if (!std::isfinite(parsed)) {
    return Conversion::OutOfRange;
  }
  value = parsed;
  return Conversion::Ok;
}

// ===========================================================================
// [READER]
// ===========================================================================

// The keys of the body, in the order the loader compares them.
enum class BodyKey {
  Unknown,
  SpritesheetFilename,
  TotalNumParts,
  RootIndex,
  PartIndex,
  PartName,
  PartRectangle,
  LocalPoints,
  PartPivot,
  PartParent,
  AnimationName,
  AnimationNumber,
  AnimationKeyCount,
  Key,
  Looping,
  Time,
  Part,
  Order,
  NotActive,
  KScale,
  KRot,
  KPos,
  KAlpha,
  KVertOff1,
  KVertOff2,
  KVertOff3,
  KVertOff4,
};

// Exact, case-sensitive match of field 0; dispatching on the length first
// keeps the per-line cost to one or two comparisons.
BodyKey FindBodyKey(std::string_view key) {
  switch (key.size()) {
    case 3:
      return key == "KEY" ? BodyKey::Key : BodyKey::Unknown;
    case 4:
      if (key == "TIME") return BodyKey::Time;
      if (key == "PART") return BodyKey::Part;
      return BodyKey::Unknown;
    case 5:
      if (key == "ORDER") return BodyKey::Order;
      if (key == "K_ROT") return BodyKey::KRot;
      if (key == "K_POS") return BodyKey::KPos;
      return BodyKey::Unknown;
    case 7:
      if (key == "K_SCALE") return BodyKey::KScale;
      if (key == "K_ALPHA") return BodyKey::KAlpha;
      if (key == "LOOPING") return BodyKey::Looping;
      return BodyKey::Unknown;
    case 9:
      return key == "PART_NAME" ? BodyKey::PartName : BodyKey::Unknown;
    case 10:
      if (key == "ROOT_INDEX") return BodyKey::RootIndex;
      if (key == "PART_INDEX") return BodyKey::PartIndex;
      if (key == "PART_PIVOT") return BodyKey::PartPivot;
      if (key == "NOT_ACTIVE") return BodyKey::NotActive;
      return BodyKey::Unknown;
    case 11:
      if (key.substr(0, 10) == "K_VERT_OFF") {
        switch (key[10]) {
          case '1':
            return BodyKey::KVertOff1;
          case '2':
            return BodyKey::KVertOff2;
          case '3':
            return BodyKey::KVertOff3;
          case '4':
            return BodyKey::KVertOff4;
          default:
            return BodyKey::Unknown;
        }
      }
      return key == "PART_PARENT" ? BodyKey::PartParent : BodyKey::Unknown;
    case 14:
      if (key == "PART_RECTANGLE") return BodyKey::PartRectangle;
      if (key == "ANIMATION_NAME") return BodyKey::AnimationName;
      return BodyKey::Unknown;
    case 15:
      return key == "TOTAL_NUM_PARTS" ? BodyKey::TotalNumParts : BodyKey::Unknown;
    case 16:
      return key == "ANIMATION_NUMBER" ? BodyKey::AnimationNumber : BodyKey::Unknown;
    case 19:
      return key == "ANIMATION_KEY_COUNT" ? BodyKey::AnimationKeyCount : BodyKey::Unknown;
    case 20:
      return key == "SPRITESHEET_FILENAME" ? BodyKey::SpritesheetFilename : BodyKey::Unknown;
    case 21:
      return key == "LOCAL_POINTS_M1M2M3M4" ? BodyKey::LocalPoints : BodyKey::Unknown;
    default:
      return BodyKey::Unknown;
  }
}

// Reads a text file line by line as std::getline would (a last line without
// a line feed still counts) through one fixed buffer, so that a line is a view
// into the buffer and is never copied. A line longer than MAX_LINE_LENGTH is
// not read at all: the buffer never grows, whatever the file holds.
class LineReader {
 public:
  enum class Result { Line, End, TooLong, ReadError };

  explicit LineReader(RegularFile& file) : file(&file), buffer(BUFFER_SIZE), data(buffer.data()) {}
  // Lines of a text in memory, read where they are.
  explicit LineReader(std::string_view text) : data(text.data()), end(text.size()), atEnd(true) {}

  // The next line without its line feed; valid until the next call.
  Result Next(std::string_view& line) {
    while (true) {
      const char* start = data + begin;
      const size_t unread = end - begin;
      // An empty text in memory may have no bytes at all to point at.
      const void* feed = unread == 0 ? nullptr : memchr(start, '\n', unread);
      if (feed != nullptr) {
        const size_t length = static_cast<size_t>(static_cast<const char*>(feed) - start);
        if (TooLong(start, length)) {
          return Result::TooLong;
        }
        line = std::string_view(start, length);
        begin += length + 1;
        return Result::Line;
      }
      // One byte more may still be the carriage return of a line ending.
      if (unread > MAX_LINE_LENGTH + 1) {
        return Result::TooLong;
      }
      if (atEnd) {
        if (unread == 0) {
          return Result::End;
        }
        if (TooLong(start, unread)) {
          return Result::TooLong;
        }
        line = std::string_view(start, unread);
        begin = end;
        return Result::Line;
      }
      if (!Refill()) {
        return Result::ReadError;
      }
    }
  }

 private:
  // Room for the longest line, its line ending and a block read after it.
  static constexpr size_t BLOCK_SIZE = 64 * 1024;
  static constexpr size_t BUFFER_SIZE = MAX_LINE_LENGTH + 2 + BLOCK_SIZE;

  // A carriage return before the line feed belongs to the line ending.
  static bool TooLong(const char* start, size_t length) {
    return length > MAX_LINE_LENGTH &&
           !(length == MAX_LINE_LENGTH + 1 && start[length - 1] == '\r');
  }

  bool Refill() {
    if (file == nullptr) {
      return false;
    }
    if (begin > 0) {
      std::memmove(buffer.data(), buffer.data() + begin, end - begin);
      end -= begin;
      begin = 0;
    }
    const long got = file->Read(buffer.data() + end, buffer.size() - end);
    if (got < 0) {
      return false;
    }
    end += static_cast<size_t>(got);
    atEnd = got == 0;
    return true;
  }

  RegularFile* file = nullptr;  // null for a text in memory
  std::vector<char> buffer;     // a file's bytes read so far
  const char* data = nullptr;   // the buffer, or the text in memory
  size_t begin = 0;             // first unread byte
  size_t end = 0;               // one past the last byte read from the file
  bool atEnd = false;
};

// What the allocator adds to each block (glibc's chunk header, rounded), and
// what an entry of the dictionary takes besides its name: the hash node with
// its pair, next pointer and cached hash, and its share of the bucket array.
constexpr int64_t ALLOCATION_OVERHEAD = 16;
constexpr int64_t DICTIONARY_ENTRY_BYTES = 64 + 2 * ALLOCATION_OVERHEAD;

// What the loader counts against MAX_LOAD_BYTES, table by table.
int64_t HeaderBytes(int64_t partSlots, int64_t animations) {
  return partSlots * int64_t{sizeof(SpritePart)} + ALLOCATION_OVERHEAD +
         animations * int64_t{sizeof(KivAnimation)} + ALLOCATION_OVERHEAD;
}

// The table of rows, a row of keys per part slot (each its own block) and the
// key times of one animation.
int64_t KeyTableBytes(int64_t partSlots, int64_t keyCount) {
  const int64_t rowTable = partSlots * int64_t{sizeof(std::vector<Key>)} + ALLOCATION_OVERHEAD;
  const int64_t rows = partSlots * (keyCount * int64_t{sizeof(Key)} + ALLOCATION_OVERHEAD);
  const int64_t times = keyCount * int64_t{sizeof(int32_t)} + ALLOCATION_OVERHEAD;
  return rowTable + rows + times;
}

// A name held in a string of the given capacity; a short name fits in the
// string itself.
int64_t NameBytes(size_t length, size_t capacity) {
  return length > capacity ? static_cast<int64_t>(length) + ALLOCATION_OVERHEAD : 0;
}

int64_t DictionaryEntryBytes(size_t nameLength) {
  return DICTIONARY_ENTRY_BYTES + static_cast<int64_t>(nameLength);
}

// One Load_TXT call from the opened file on. The current line and its fields
// are views into the line reader's buffer, so the per-line path allocates
// nothing.
class KivMotionReader {
 public:
  KivMotionReader(KivMotion& motion, const std::string& filename, Vector2 scale, RegularFile& file)
      : motion(motion), filename(filename), scale(scale), lines(file) {}
  // A text in memory, whose sheet comes from the game: what the loader
  // makes, if there is one.
  KivMotionReader(KivMotion& motion, const std::string& name, Vector2 scale, std::string_view text,
                  const KivMotion::SheetLoader* sheetLoader)
      : motion(motion),
        filename(name),
        scale(scale),
        lines(text),
        fromMemory(true),
        sheetLoader(sheetLoader) {}

  bool Read();

 private:
  // Enough for the widest line that is read: LOCAL_POINTS_M1M2M3M4 and its
  // eight values. Later fields are counted, not kept.
  static constexpr int KEPT_FIELDS = 10;

  // The next line into `line`; false at the end of the file and after a
  // line that cannot be read, which is reported and sets `failed`.
  bool ReadLine();
  // A header line that must be there: its absence is "file read error".
  bool ReadHeaderLine();
  void SplitFields();
  bool ReadHeader();
  bool ReadSingleHeader();
  bool ReadComboHeader();
  bool ReadCounts(int32_t partCount, int32_t animationCount);
  bool DispatchBodyLine();
  bool FinishAnimation();

  bool ReadSectionSheet();
  bool ReadTotalNumParts();
  bool CheckRootIndex(int32_t value);
  bool ReadPartIndex();
  bool ReadPartRectangle();
  bool ReadLocalPoints();
  bool ReadPartParent();
  bool ReadAnimationNumber();
  bool ReadAnimationKeyCount();
  bool ReadKey();
  bool ReadTime();
  bool ReadPart();
  bool ReadOrder();
  bool ReadScaledPair(Vector2& target);
  bool ReadReal(float& target);

  // Reports a problem by the reporting rule and keeps it as the motion's
  // lastProblem, whatever Problem held. Every problem of the reader goes
  // through here: the name hides the process-wide function in its members.
  bool ReportProblem(const std::string& message);
  // Replaces Problem with the message without printing, and keeps it as the
  // motion's lastProblem.
  bool ReplaceProblem(const std::string& message);

  // Line checks; each returns false after reporting.
  bool Refuse(const std::string& what) { return RefuseAt(lineNumber, what); }
  bool RefuseAt(int64_t atLine, const std::string& what);
  bool NeedValues(int count);
  bool NeedName(std::string_view name);
  bool NeedPartBlock();
  bool NeedAnimation();
  bool NeedKeyTables();
  bool NeedGroup();
  bool Int(int index, int32_t& value);
  bool Real(int index, float& value);
  bool ScaledReal(int index, float factor, float& value);
  bool InRange(int32_t value, int32_t low, int32_t high);
  // Counts bytes the load is about to allocate against MAX_LOAD_BYTES; false
  // (reported as "<what> takes the load past its budget") when they would
  // take it past.
  bool Charge(int64_t bytes, const std::string& what);
  // Stores a name, counting the bytes it needs beyond what the text held.
  bool StoreName(std::string& target, std::string_view name);
  std::string ValueName(int index) const;

  std::string_view Field(int index) const { return fields[index]; }
  KivAnimation& OpenAnimation() { return motion.animations[static_cast<size_t>(a)]; }
  int32_t RigSlots() { return OpenAnimation().endPart - OpenAnimation().firstPart; }
  Key& CurrentGroup() {
    return OpenAnimation()
        .keys[static_cast<size_t>(current_group)][static_cast<size_t>(current_key)];
  }

  KivMotion& motion;
  const std::string& filename;
  const Vector2 scale;
  LineReader lines;

  std::string_view line;
  int64_t lineNumber = 0;
  bool failed = false;  // a line could not be read
  std::string_view fields[KEPT_FIELDS];
  int fieldCount = 0;
  std::string_view label;  // what messages call the value being read
  int valuesUsed = 0;      // values the key of the current line takes

  std::string anim_name;
  std::string current_sheetname;
  bool new_section = false;
  int32_t p = 0;
  int32_t a = -1;
  int32_t current_key = 0;
  int32_t current_group = -1;
  int32_t part_offset = 0;
  int32_t section_parts = 0;
  int32_t root_index = 0;

  bool partOpen = false;        // a PART_INDEX line has been read
  bool keyTablesSized = false;  // the open animation had its ANIMATION_KEY_COUNT
  int64_t animationLine = 0;    // line of the open animation's ANIMATION_NUMBER
  int64_t tableBytes = 0;       // bytes the tables of this load take so far

  bool fromMemory = false;  // the sheet is not looked up in the images folder
  const KivMotion::SheetLoader* sheetLoader = nullptr;
};

bool KivMotionReader::ReportProblem(const std::string& message) {
  motion.lastProblem = message;
  kivmotion::ReportProblem(message);
  return false;
}

bool KivMotionReader::ReplaceProblem(const std::string& message) {
  motion.lastProblem = message;
  Problem = message;
  return false;
}

bool KivMotionReader::RefuseAt(int64_t atLine, const std::string& what) {
  ReportProblem(filename + ":" + std::to_string(atLine) + ": " + what);
  return false;
}

bool KivMotionReader::ReadLine() {
  switch (lines.Next(line)) {
    case LineReader::Result::Line:
      break;
    case LineReader::Result::End:
      return false;
    case LineReader::Result::TooLong:
      failed = true;
      return RefuseAt(lineNumber + 1, "line too long");
    case LineReader::Result::ReadError:
      failed = true;
      ReportProblem("file read error");
      return false;
  }
  ++lineNumber;
  // A carriage return before the line feed belongs to the line ending, also
  // where the platform's text mode keeps it.
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return true;
}

// The same pieces as KivMotion::Split: a line without a comma has no fields.
void KivMotionReader::SplitFields() {
  fieldCount = 0;
  const char* const text = line.data();
  const size_t size = line.size();
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == ',') {
      if (fieldCount < KEPT_FIELDS) {
        fields[fieldCount] = std::string_view(text + start, i - start);
      }
      ++fieldCount;
      start = i + 1;
    }
  }
  if (fieldCount == 0) {
    return;
  }
  if (fieldCount < KEPT_FIELDS) {
    fields[fieldCount] = std::string_view(text + start, size - start);
  }
  ++fieldCount;
}

bool KivMotionReader::NeedValues(int count) {
  valuesUsed = count;
  if (fieldCount - 1 >= count) {
    return true;
  }
  return Refuse(std::string(label) + " needs " + std::to_string(count) +
                (count == 1 ? " value" : " values"));
}

bool KivMotionReader::NeedName(std::string_view name) {
  if (name.size() <= MAX_NAME_LENGTH) {
    return true;
  }
  return Refuse(std::string(label) + " is longer than " + std::to_string(MAX_NAME_LENGTH) +
                " characters");
}

bool KivMotionReader::NeedPartBlock() {
  return partOpen || Refuse(std::string(label) + " before the first PART_INDEX line");
}

bool KivMotionReader::NeedAnimation() {
  return a >= 0 || Refuse(std::string(label) + " before the first ANIMATION_NUMBER line");
}

bool KivMotionReader::NeedKeyTables() {
  if (!NeedAnimation()) {
    return false;
  }
  return keyTablesSized ||
         Refuse(std::string(label) + " before the animation's ANIMATION_KEY_COUNT line");
}

bool KivMotionReader::NeedGroup() {
  if (!NeedKeyTables()) {
    return false;
  }
  return current_group >= 0 || Refuse(std::string(label) + " before the key's first PART line");
}

std::string KivMotionReader::ValueName(int index) const {
  std::string name(label);
  name += " value ";
  if (valuesUsed > 1) {
    name += std::to_string(index) + " ";
  }
  name += "\"";
  name += QuotedValue(Field(index));
  name += "\"";
  return name;
}

bool KivMotionReader::Int(int index, int32_t& value) {
  switch (ConvertInt(Field(index), value)) {
    case Conversion::Ok:
      return true;
    case Conversion::NotANumber:
      return Refuse(ValueName(index) + " is not a number");
    case Conversion::OutOfRange:
      break;
  }
  return Refuse(ValueName(index) + " is out of range");
}

bool KivMotionReader::Real(int index, float& value) {
  switch (ConvertReal(Field(index), value)) {
    case Conversion::Ok:
      return true;
    case Conversion::NotANumber:
      return Refuse(ValueName(index) + " is not a number");
    case Conversion::OutOfRange:
      break;
  }
  return Refuse(ValueName(index) + " is out of range");
}

bool KivMotionReader::ScaledReal(int index, float factor, float& value) {
  float read = 0;
  if (!Real(index, read)) {
    return false;
  }
  value = read * factor;
  return std::isfinite(value) || Refuse(ValueName(index) + " is out of range at the load scale");
}

bool KivMotionReader::Charge(int64_t bytes, const std::string& what) {
  if (tableBytes + bytes > MAX_LOAD_BYTES) {
    return Refuse(what + " takes the load past its budget of " + std::to_string(MAX_LOAD_BYTES) +
                  " bytes");
  }
  tableBytes += bytes;
  return true;
}

bool KivMotionReader::StoreName(std::string& target, std::string_view name) {
  const int64_t bytes = NameBytes(name.size(), target.capacity());
  if (bytes > 0 && !Charge(bytes, std::string(label))) {
    return false;
  }
  target = name;
  return true;
}

bool KivMotionReader::InRange(int32_t value, int32_t low, int32_t high) {
  if (value >= low && value <= high) {
    return true;
  }
  return Refuse(std::string(label) + " " + std::to_string(value) + " is outside " +
                std::to_string(low) + " to " + std::to_string(high));
}

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------

bool KivMotionReader::Read() {
  if (!ReadHeader()) {
    return false;
  }
  while (ReadLine()) {
    SplitFields();
    if (!DispatchBodyLine()) {
      return false;
    }
  }
  if (failed || !FinishAnimation()) {
    return false;
  }
  if (motion.total_animations > a + 1) {
    motion.total_animations = a + 1;
  }
  return true;
}

bool KivMotionReader::ReadHeaderLine() {
  if (ReadLine()) {
    return true;
  }
  if (!failed) {
    ReportProblem("file read error");
  }
  return false;
}

bool KivMotionReader::ReadHeader() {
  if (!ReadHeaderLine()) {
    return false;
  }
  SplitFields();
  // A first line without a comma is all key, so that any file that is no
  // KivMotion file gets the unexpected-first-line message.
  if (fieldCount == 0) {
    fields[0] = line;
    fieldCount = 1;
  }
  const bool combo = Field(0) == "COMBO_FILENAME";
  if (!combo && Field(0) != "SPRITESHEET_FILENAME") {
    return ReplaceProblem("Data=" + QuotedValue(Field(0)) +
                          "Unexpected first line while loading .TXT KivMotion file: " + filename);
  }
  label = Field(0);
  if (fieldCount < 2) {
    return NeedValues(combo ? 5 : 1);
  }

  // Only the sheet's file name counts; it is looked up in the images folder.
  std::string image_filename(Field(1));
  std::string ext;
  SplitFileName(image_filename, ext);
  if (!NeedName(image_filename + ext)) {
    return false;
  }
  if (fromMemory) {
    motion.sheetFile = image_filename + ext;
    // A texture of the game's is the sheet already.
    if (sheetLoader != nullptr && *sheetLoader) {
      (*sheetLoader)(motion.sheetFile, motion.sheet);
    }
  } else {
    const std::string image_loadname = imagesFolder + image_filename + ext;
    motion.sheetFile = image_loadname;
    motion.sheet.loadFromFile(image_loadname);
  }
  return combo ? ReadComboHeader() : ReadSingleHeader();
}

bool KivMotionReader::ReadComboHeader() {
  label = "COMBO_FILENAME";
  if (!NeedValues(5)) {
    return false;
  }
  int32_t partCount = 0;
  int32_t animationCount = 0;
  if (!Int(4, partCount) || !Int(5, animationCount)) {
    return false;
  }
  label = "COMBO_FILENAME part count";
  if (!InRange(partCount, 0, MAX_PART_SLOTS)) {
    return false;
  }
  label = "COMBO_FILENAME animation count";
  if (!InRange(animationCount, 0, MAX_ANIMATIONS)) {
    return false;
  }
  return ReadCounts(partCount, animationCount);
}

bool KivMotionReader::ReadSingleHeader() {
  // Lines 2 to 4 count by position; their keys are not compared.
  const char* const labels[3] = {"TOTAL_NUM_PARTS", "ROOT_INDEX", "animation count"};
  int32_t values[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (!ReadHeaderLine()) {
      return false;
    }
    SplitFields();
    label = labels[i];
    if (fieldCount == 0) {
      return Refuse("line has no comma");
    }
    if (!NeedValues(1) || !Int(1, values[i])) {
      return false;
    }
    if (i == 0) {
      if (!InRange(values[0], 0, MAX_PART_SLOTS)) {
        return false;
      }
      section_parts = values[0];
    } else if (i == 1) {
      if (!CheckRootIndex(values[1])) {
        return false;
      }
    } else if (!InRange(values[2], 0, MAX_ANIMATIONS)) {
      return false;
    }
  }
  motion.max_rig_parts = std::max(motion.max_rig_parts, section_parts);
  return ReadCounts(values[0], values[2]);
}

// A rig without parts may still name part 0 as its root.
bool KivMotionReader::CheckRootIndex(int32_t value) {
  if (!InRange(value, 0, std::max(section_parts - 1, 0))) {
    return false;
  }
  root_index = value;
  return true;
}

bool KivMotionReader::ReadCounts(int32_t partCount, int32_t animationCount) {
  if (!Charge(HeaderBytes(partCount, animationCount), "the header's part and animation tables")) {
    return false;
  }
  motion.part_count = partCount;
  motion.parts.resize(static_cast<size_t>(partCount));
  motion.total_animations = animationCount;
  motion.animations.resize(static_cast<size_t>(animationCount));
  return true;
}

// ---------------------------------------------------------------------------
// Body
// ---------------------------------------------------------------------------

bool KivMotionReader::DispatchBodyLine() {
  if (fieldCount == 0) {
    return Refuse("line has no comma");
  }
  label = Field(0);
  valuesUsed = 0;
  switch (FindBodyKey(label)) {
    case BodyKey::Unknown:
    case BodyKey::PartPivot:
      return true;
    case BodyKey::SpritesheetFilename:
      return ReadSectionSheet();
    case BodyKey::TotalNumParts:
      return ReadTotalNumParts();
    case BodyKey::RootIndex: {
      int32_t value = 0;
      return NeedValues(1) && Int(1, value) && CheckRootIndex(value);
    }
    case BodyKey::PartIndex:
      return ReadPartIndex();
    case BodyKey::PartName:
      if (!NeedPartBlock() || !NeedValues(1) || !NeedName(Field(1))) {
        return false;
      }
      return StoreName(motion.parts[static_cast<size_t>(p)].name, Field(1));
    case BodyKey::PartRectangle:
      return ReadPartRectangle();
    case BodyKey::LocalPoints:
      return ReadLocalPoints();
    case BodyKey::PartParent:
      return ReadPartParent();
    case BodyKey::AnimationName:
      if (!NeedValues(1) || !NeedName(Field(1))) {
        return false;
      }
      anim_name = Field(1);
      return true;
    case BodyKey::AnimationNumber:
      return ReadAnimationNumber();
    case BodyKey::AnimationKeyCount:
      return ReadAnimationKeyCount();
    case BodyKey::Key:
      return ReadKey();
    case BodyKey::Looping:
      if (!NeedAnimation()) {
        return false;
      }
      OpenAnimation().looping = true;
      return true;
    case BodyKey::Time:
      return ReadTime();
    case BodyKey::Part:
      return ReadPart();
    case BodyKey::Order:
      return ReadOrder();
    case BodyKey::NotActive:
      if (!NeedGroup()) {
        return false;
      }
      CurrentGroup().active = false;
      return true;
    case BodyKey::KScale: {
      if (!NeedGroup() || !NeedValues(2)) {
        return false;
      }
      Vector2 value;
      if (!Real(1, value.x) || !Real(2, value.y)) {
        return false;
      }
      CurrentGroup().scale = value;
      return true;
    }
    case BodyKey::KRot:
      return NeedGroup() && ReadReal(CurrentGroup().rotation);
    case BodyKey::KPos:
      return NeedGroup() && ReadScaledPair(CurrentGroup().position);
    case BodyKey::KAlpha:
      return NeedGroup() && ReadReal(CurrentGroup().alpha);
    case BodyKey::KVertOff1:
      return NeedGroup() && ReadScaledPair(CurrentGroup().vertexOffsets[0]);
    case BodyKey::KVertOff2:
      return NeedGroup() && ReadScaledPair(CurrentGroup().vertexOffsets[1]);
    case BodyKey::KVertOff3:
      return NeedGroup() && ReadScaledPair(CurrentGroup().vertexOffsets[2]);
    case BodyKey::KVertOff4:
      return NeedGroup() && ReadScaledPair(CurrentGroup().vertexOffsets[3]);
  }
  return true;
}

bool KivMotionReader::ReadReal(float& target) {
  float value = 0;
  if (!NeedValues(1) || !Real(1, value)) {
    return false;
  }
  target = value;
  return true;
}

// x by the horizontal, y by the vertical load scale.
bool KivMotionReader::ReadScaledPair(Vector2& target) {
  Vector2 value;
  if (!NeedValues(2) || !ScaledReal(1, scale.x, value.x) || !ScaledReal(2, scale.y, value.y)) {
    return false;
  }
  target = value;
  return true;
}

// Opens a section of a combined file: its sheet's base name prefixes the
// section's animation names. No image is loaded.
bool KivMotionReader::ReadSectionSheet() {
  if (!NeedValues(1)) {
    return false;
  }
  std::string baseName = GetBaseName(std::string(Field(1)));
  if (!NeedName(baseName)) {
    return false;
  }
  current_sheetname = std::move(baseName);
  new_section = true;
  return true;
}

// A rig never has more parts than the file has slots, which also bounds the
// players' per-part tables (max_rig_parts + 1 entries).
bool KivMotionReader::ReadTotalNumParts() {
  int32_t value = 0;
  if (!NeedValues(1) || !Int(1, value) || !InRange(value, 0, motion.part_count)) {
    return false;
  }
  section_parts = value;
  motion.max_rig_parts = std::max(motion.max_rig_parts, section_parts);
  return true;
}

bool KivMotionReader::ReadPartIndex() {
  int32_t value = 0;
  if (!NeedValues(1) || !Int(1, value)) {
    return false;
  }
  p = value;
  if (p >= motion.part_count) {
    ReportProblem("Kiv file integrity problem: part index p>=part_count");
    return false;
  }
  if (p < 0) {
    return Refuse("PART_INDEX " + std::to_string(p) + " is negative");
  }
  partOpen = true;
  if (new_section) {
    new_section = false;
    part_offset = p;
  }
  return true;
}

bool KivMotionReader::ReadPartRectangle() {
  int32_t value[4] = {0, 0, 0, 0};
  if (!NeedPartBlock() || !NeedValues(4)) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (!Int(i + 1, value[i])) {
      return false;
    }
  }
  const Vector2 size(static_cast<float>(value[2]) * scale.x,
                     static_cast<float>(value[3]) * scale.y);
  if (!std::isfinite(size.x)) {
    return Refuse(ValueName(3) + " is out of range at the load scale");
  }
  if (!std::isfinite(size.y)) {
    return Refuse(ValueName(4) + " is out of range at the load scale");
  }
  SpritePart& part = motion.parts[static_cast<size_t>(p)];
  part.rect = {value[0], value[1], value[2], value[3]};
  part.size = size;
  return true;
}

bool KivMotionReader::ReadLocalPoints() {
  if (!NeedPartBlock() || !NeedValues(8)) {
    return false;
  }
  Vector2 points[4];
  for (int i = 0; i < 4; ++i) {
    if (!ScaledReal(2 * i + 1, scale.x, points[i].x) ||
        !ScaledReal(2 * i + 2, scale.y, points[i].y)) {
      return false;
    }
  }
  SpritePart& part = motion.parts[static_cast<size_t>(p)];
  for (int i = 0; i < 4; ++i) {
    part.localPoints[i] = points[i];
  }
  part.pivot = -points[0];
  return true;
}

// -1 marks a part without parent (the root) and stays -1, so that a root in a
// later section of a combined file does not name a part of another rig.
bool KivMotionReader::ReadPartParent() {
  int32_t value = 0;
  if (!NeedPartBlock() || !NeedValues(1) || !Int(1, value) ||
      !InRange(value, -1, section_parts - 1)) {
    return false;
  }
  motion.parts[static_cast<size_t>(p)].parent = value < 0 ? -1 : value + part_offset;
  return true;
}

// An animation's tables are sized by its ANIMATION_KEY_COUNT line; one that
// never had it would leave players nothing to read.
bool KivMotionReader::FinishAnimation() {
  if (a < 0 || keyTablesSized) {
    return true;
  }
  return RefuseAt(animationLine, "animation " + std::to_string(a) + " \"" + OpenAnimation().name +
                                     "\" has no ANIMATION_KEY_COUNT line");
}

bool KivMotionReader::ReadAnimationNumber() {
  if (!FinishAnimation()) {
    return false;
  }
  ++a;
  if (a >= motion.total_animations) {
    ReportProblem("Error: animation index a>=total_animations");
    return false;
  }
  const int64_t endPart = int64_t{part_offset} + section_parts;
  if (endPart > motion.part_count) {
    return Refuse("the rig's part slots " + std::to_string(part_offset) + " to " +
                  std::to_string(endPart - 1) + " run past the file's " +
                  std::to_string(motion.part_count) + " part slots");
  }
  KivAnimation& animation = OpenAnimation();
  if (!StoreName(animation.name, anim_name)) {
    return false;
  }
  const std::string entry = current_sheetname + anim_name;
  if (motion.dictionary.count(entry) == 0) {
    if (!Charge(DictionaryEntryBytes(entry.size()), "the dictionary entry of \"" + entry + "\"")) {
      return false;
    }
    motion.dictionary.emplace(entry, a);
  }
  animation.looping = false;
  animation.rootPart = root_index + part_offset;
  animation.firstPart = part_offset;
  animation.endPart = static_cast<int32_t>(endPart);
  current_group = -1;
  current_key = 0;
  keyTablesSized = false;
  animationLine = lineNumber;
  return true;
}

bool KivMotionReader::ReadAnimationKeyCount() {
  if (!NeedAnimation()) {
    return false;
  }
  if (keyTablesSized) {
    return Refuse("ANIMATION_KEY_COUNT given twice in one animation");
  }
  int32_t value = 0;
  if (!NeedValues(1) || !Int(1, value) || !InRange(value, 2, MAX_KEY_COUNT)) {
    return false;
  }
  if (!Charge(KeyTableBytes(motion.part_count, value),
              "ANIMATION_KEY_COUNT " + std::to_string(value))) {
    return false;
  }
  KivAnimation& animation = OpenAnimation();
  animation.keyCount = value;
  // Rows are copies of one row of default keys (a plain copy of bytes); a file
  // without part slots makes no row at all.
  if (motion.part_count > 0) {
    animation.keys.resize(static_cast<size_t>(motion.part_count),
                          std::vector<Key>(static_cast<size_t>(value)));
  }
  animation.keyTimes.resize(static_cast<size_t>(value));
  keyTablesSized = true;
  return true;
}

bool KivMotionReader::ReadKey() {
  int32_t value = 0;
  if (!NeedKeyTables() || !NeedValues(1) || !Int(1, value) ||
      !InRange(value, 0, OpenAnimation().keyCount - 1)) {
    return false;
  }
  current_key = value;
  current_group = -1;
  return true;
}

// Times count from the animation's start; keeping them non-negative also keeps
// the players' differences of two times inside int32.
bool KivMotionReader::ReadTime() {
  int32_t value = 0;
  if (!NeedKeyTables() || !NeedValues(1) || !Int(1, value)) {
    return false;
  }
  if (value < 0) {
    return Refuse("TIME " + std::to_string(value) + " is negative");
  }
  OpenAnimation().keyTimes[static_cast<size_t>(current_key)] = value;
  return true;
}

bool KivMotionReader::ReadPart() {
  int32_t value = 0;
  if (!NeedKeyTables() || !NeedValues(1) || !Int(1, value)) {
    return false;
  }
  const KivAnimation& animation = OpenAnimation();
  const int32_t slots = RigSlots();
  if (current_group + 1 >= slots) {
    return Refuse("more PART groups in KEY " + std::to_string(current_key) + " than the rig's " +
                  std::to_string(slots) + " parts");
  }
  const int64_t part = int64_t{value} + part_offset;
  if (part < animation.firstPart || part >= animation.endPart) {
    return Refuse("PART " + std::to_string(value) + " is outside the rig's parts 0 to " +
                  std::to_string(slots - 1));
  }
  ++current_group;
  Key& group = CurrentGroup();
  group.part = static_cast<int32_t>(part);
  group.active = true;
  return true;
}

bool KivMotionReader::ReadOrder() {
  int32_t value = 0;
  if (!NeedGroup() || !NeedValues(1) || !Int(1, value) || !InRange(value, 0, RigSlots() - 1)) {
    return false;
  }
  CurrentGroup().order = value;
  return true;
}

}  // namespace

// ===========================================================================
// [LOAD]
// ===========================================================================

int64_t KivMotion::LoadBytes() const {
  const std::string empty;
  int64_t bytes = HeaderBytes(part_count, total_animations);
  for (const SpritePart& part : parts) {
    bytes += NameBytes(part.name.size(), empty.capacity());
  }
  const size_t inUse =
      std::min(animations.size(), static_cast<size_t>(std::max(total_animations, 0)));
  for (size_t number = 0; number < inUse; ++number) {
    const KivAnimation& animation = animations[number];
    bytes += NameBytes(animation.name.size(), empty.capacity());
    bytes += KeyTableBytes(part_count, animation.keyCount);
  }
  for (const auto& entry : dictionary) {
    bytes += DictionaryEntryBytes(entry.first.size());
  }
  return bytes;
}

bool KivMotion::Load_TXT(std::string filename, Vector2 scale) {
  Reset();

  const size_t dot = filename.rfind('.');
  const std::string ext = dot == std::string::npos ? filename : filename.substr(dot + 1);
  // The file-name failures replace Problem without printing.
  if (ext != "txt" && ext != "TXT") {
    lastProblem = "Load_TXT filename extension must be .txt  file: " + filename;
    Problem = lastProblem;
    return false;
  }
  if (!FileExists(filename)) {
    lastProblem = "File not found: " + filename;
    Problem = lastProblem;
    return false;
  }
  // Only a regular file is read: a FIFO would block the load, a device such
  // as /dev/zero would never end, and a directory has no lines.
  RegularFile file;
  if (!file.Open(filename)) {
    // Printed only; Problem stays as it was. The caller learns what the file is.
    Log(LogLevel::Error, LogCategory::Motion, "\ncould not open file\n");
    lastProblem = "could not open file: " + filename + " " + file.Why();
    return false;
  }
  KivMotionReader fileReader(*this, filename, scale, file);
  return fileReader.Read();
}

bool KivMotion::Load_TXT(std::string_view text, const std::string& name, Vector2 scale,
                         SDL_Texture* sheetTexture) {
  Reset();
  if (sheetTexture != nullptr) {
    BorrowSheet(sheetTexture);
  }
  KivMotionReader memoryReader(*this, name, scale, text, nullptr);
  return memoryReader.Read();
}

bool KivMotion::Load_TXT(std::string_view text, const std::string& name, Vector2 scale,
                         const SheetLoader& loadSheet) {
  Reset();
  KivMotionReader memoryReader(*this, name, scale, text, &loadSheet);
  return memoryReader.Read();
}

void KivMotion::BorrowSheet(SDL_Texture* texture) {
  int width = 0;
  int height = 0;
  if (SDL_QueryTexture(texture, nullptr, nullptr, &width, &height) != 0) {
    Log(LogLevel::Error, LogCategory::Motion, "The sheet texture cannot be used: %s\n",
        SDL_GetError());
    return;
  }
  sheet.texture = texture;
  sheet.width = width;
  sheet.height = height;
  sheetBorrowed = true;
  // Parts are drawn over what lies behind them, as from a loaded image.
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
}

}  // namespace kivmotion
