/*
 * Holds the helpers the sub-commands share: routing the run-time's log, parsing option values,
 * escaping text, grouping animations and saving PNG images. The parsers work on local values and
 * write to the caller's variables only once the whole text is accepted, so a refused value changes
 * nothing. Log redirects nest through two file-level variables and have to end in the reverse
 * order of their creation. The two PNG savers stream the encoder's output into a FileReplacement
 * and give it its final name only after encoding has succeeded.
 */
#include "tools/kivmotion/cli/ToolSupport.h"

#include <SDL_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kivmotion/core/Log.h"
#include "kivmotion/core/internal/ReplaceFile.h"

using namespace kivmotion;

namespace {

// Where the run-time's lines go while a redirect lives; the hook reads it on
// every line, so an inner redirect only changes this.
FILE* logTarget = nullptr;
// Kept apart from logTarget because a null target is a valid redirect, one that drops the lines,
// and so cannot stand for "no redirect".
bool logRedirected = false;

}  // namespace

// The initialisers read the old state before the body overwrites it. Only the outermost redirect
// installs the handler; an inner one just changes the target.
RuntimeLogRedirect::RuntimeLogRedirect(FILE* target)
    : previousTarget(logTarget), outermost(!logRedirected) {
  logTarget = target;
  logRedirected = true;
  if (outermost) {
    // Each line escaped like the tool's own output, as the run-time quotes
    // values from the file.
    SetLogHandler([](LogLevel, LogCategory, std::string_view text) {
      if (logTarget == nullptr) {
        return;
      }
      std::string shown;
      // Splits at line feeds so that they stay real line breaks, as PrintableText would turn them
      // into a visible \n. For "a\nb" the pieces are "a" and "b". A text that ends with a feed
      // gives one last empty piece, which adds nothing.
      for (size_t start = 0; start <= text.size();) {
        const size_t feed = std::min(text.find('\n', start), text.size());
        shown += PrintableText(text.substr(start, feed - start));
        if (feed < text.size()) {
          shown += '\n';
        }
        start = feed + 1;
      }
      fwrite(shown.data(), 1, shown.size(), logTarget);
    });
  }
}

// An outer redirect that ended before an inner one would remove the handler while the inner one
// still relies on it.
RuntimeLogRedirect::~RuntimeLogRedirect() {
  logTarget = previousTarget;
  if (outermost) {
    logRedirected = false;
    SetLogHandler(nullptr);
  }
}

bool ParseReal(const std::string& text, float& value) {
  // Needs its own test: strtof on an empty text stops at the terminating null, which would pass
  // below as 0.
  if (text.empty()) {
    return false;
  }
  char* end = nullptr;
  const float parsed = strtof(text.c_str(), &end);
  // Trailing text is refused, as in "1.5x", where `end` stops at the x. The second test refuses
  // "inf", "nan" and values too large for a float, such as "1e99".
  if (*end != '\0' || !std::isfinite(parsed)) {
    return false;
  }
  value = parsed;
  return true;
}

bool ParseInteger(const std::string& text, int low, int high, int& value) {
  int parsed = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, parsed);
  // from_chars skips no white space and takes no plus sign, so " 5" and "+5" fail; "12a" fails
  // because the parse stops before the a. A number too large for int comes back as an error code.
  // Both limits are themselves allowed.
  if (text.empty() || result.ec != std::errc() || result.ptr != end || parsed < low ||
      parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

bool ParseSize(const std::string& text, int largest, int& width, int& height) {
  // Splits at the first x: "64x32" gives 64 and 32. In "64x" the second half is empty and in
  // "1x2x3" it is "2x3", so both are refused.
  const size_t x = text.find('x');
  int w = 0;
  int h = 0;
  if (x == std::string::npos || !ParseInteger(text.substr(0, x), 1, largest, w) ||
      !ParseInteger(text.substr(x + 1), 1, largest, h)) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

bool ParseIntegerPair(const std::string& text, int& x, int& y) {
  // "3,-4" gives 3 and -4. A second comma ends up in the second half and makes it fail.
  const size_t comma = text.find(',');
  int first = 0;
  int second = 0;
  if (comma == std::string::npos ||
      !ParseInteger(text.substr(0, comma), INT32_MIN, INT32_MAX, first) ||
      !ParseInteger(text.substr(comma + 1), INT32_MIN, INT32_MAX, second)) {
    return false;
  }
  x = first;
  y = second;
  return true;
}

bool ParseColor(const std::string& text, uint32_t& rgba) {
  const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  // With the length fixed first, the digits cannot overflow 32 bits, and a short form such as
  // "FFF" is refused.
  if (digits.size() != 6 && digits.size() != 8) {
    return false;
  }
  uint32_t parsed = 0;
  const char* end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, parsed, 16);
  if (result.ec != std::errc() || result.ptr != end) {
    return false;
  }
  // Alpha is the lowest byte, and six digits mean opaque: "FF8000" becomes 0xFF8000FF.
  rgba = digits.size() == 6 ? (parsed << 8) | 0xFF : parsed;
  return true;
}

bool ParseScale(const std::string& text, Vector2& scale) {
  const size_t comma = text.find(',');
  // A local pair, so that "2,abc" leaves `scale` alone although its first half is good. "2" gives
  // 2 and 2, "2,0.5" gives 2 and 0.5.
  Vector2 parsed;
  if (comma == std::string::npos) {
    if (!ParseReal(text, parsed.x)) {
      return false;
    }
    parsed.y = parsed.x;
  } else if (!ParseReal(text.substr(0, comma), parsed.x) ||
             !ParseReal(text.substr(comma + 1), parsed.y)) {
    return false;
  }
  // A scale of 0 or below folds or mirrors every length of the file.
  if (!(parsed.x > 0.0f) || !(parsed.y > 0.0f)) {
    return false;
  }
  scale = parsed;
  return true;
}

std::string FolderPrefix(std::string folder) {
  // A backslash at the end counts as a separator too, so only a name such as "Img" is extended, to
  // "Img/".
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') {
    folder += '/';
  }
  return folder;
}

namespace {

// Length of the UTF-8 sequence at text[at], 0 when none starts there.
size_t Utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continues = [&](size_t i, unsigned char low, unsigned char high) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  // Read without a bounds check, so `at` must lie inside the text; the bytes after it are checked
  // by `continues`, and a sequence cut off by the end gives 0.
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    return 1;
  }
  // Second-byte ranges exclude overlong forms, surrogates and values past
  // U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    return continues(at + 1, 0x80, 0xBF) ? 2 : 0;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    // E0 followed by less than A0 would be an overlong form of a code below U+0800. ED followed by
    // A0 or more would be a surrogate: ED A0 80 spells U+D800.
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continues(at + 1, low, high) && continues(at + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // These limits keep the result between F0 90 80 80, which is U+10000, and F4 8F BF BF, which
    // is U+10FFFF.
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continues(at + 1, low, high) && continues(at + 2, 0x80, 0xBF) &&
                   continues(at + 3, 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

}  // namespace

// Returns the code point itself, so the caller can print it, or 0 for anything else. The codes
// tested lie between U+061C and U+2069, which take two or three bytes, so other lengths are passed
// over. The bytes are not validated here: `length` has to come from a valid sequence.
uint32_t BidiControl(std::string_view text, size_t at, size_t length) {
  if (length < 2 || length > 3) {
    return 0;
  }
  uint32_t code = 0;
  if (length == 2) {
    code = (static_cast<unsigned char>(text[at]) & 0x1Fu) << 6 |
           (static_cast<unsigned char>(text[at + 1]) & 0x3Fu);
  } else {
    // Joins the payload bits: E2 80 AE gives 0x2000, 0 and 0x2E, together U+202E.
    code = (static_cast<unsigned char>(text[at]) & 0x0Fu) << 12 |
           (static_cast<unsigned char>(text[at + 1]) & 0x3Fu) << 6 |
           (static_cast<unsigned char>(text[at + 2]) & 0x3Fu);
  }
  const bool bidi = code == 0x061C || code == 0x200E || code == 0x200F ||
                    (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
  return bidi ? code : 0;
}

namespace {

// Walks the text one UTF-8 sequence at a time and appends to `out`. Valid characters outside ASCII
// pass unchanged unless they are control codes. A backslash is doubled, so that an escape written
// here differs from the same characters in the input.
void AppendEscaped(std::string_view text, bool quoted, std::string& out) {
  static const char HEX[] = "0123456789abcdef";
  const auto hex = [&](const char* prefix, unsigned char value) {
    out += prefix;
    out += HEX[value >> 4];
    out += HEX[value & 15];
  };
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t length = Utf8Length(text, at);
    if (length == 0) {
      // Only this one byte is escaped and the scan resumes at the next, so a bad byte does not
      // swallow good text after it: FF 41 becomes \xffA.
      hex("\\x", c);
      ++at;
      continue;
    }
    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      hex("\\u00", static_cast<unsigned char>(text[at + 1]));  // C1 control
    } else if (const uint32_t bidi = BidiControl(text, at, length); bidi != 0) {
      // It would turn the rest of the line around on a terminal.
      hex("\\u", static_cast<unsigned char>(bidi >> 8));
      out += HEX[(bidi >> 4) & 15];
      out += HEX[bidi & 15];
    } else if (length > 1) {
      out.append(text.substr(at, length));
    } else if (c == '\\' || (quoted && c == '"')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      hex("\\x", c);
    } else {
      out += static_cast<char>(c);
    }
    at += length;
  }
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(text, false, out);
  return out;
}

std::string QuotedText(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  AppendEscaped(text, true, out);
  out += '"';
  return out;
}

std::string FileNamePart(std::string_view text) {
  std::string part;
  // Works on bytes, so a two-byte UTF-8 letter becomes two underscores. Different texts can give
  // the same part: "a b" and "a_b" both end as "a_b".
  for (const char c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    part += kept ? c : '_';
  }
  // "." and ".." name folders, not files.
  if (part.empty() || part == "." || part == "..") {
    // Keeps the length but at least one character: an empty text and "." become "_", ".." becomes
    // "__".
    part.assign(std::max<size_t>(part.size(), 1), '_');
  }
  return part;
}

std::string FloatText(float value) {
  char buffer[32];
  // to_chars without a precision picks the shortest form that reads back exactly, and 32
  // characters are ample for a float. It writes no terminating null, so result.ptr marks the end.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

int32_t AnimationDuration(const KivAnimation& animation) {
  return animation.keyTimes.empty() ? 0 : animation.keyTimes.back();
}

std::vector<MotionSection> FindSections(const KivMotion& motion) {
  // Limits the count to the entries that exist and treats a negative total as 0, so the indexes
  // below stay within the vector.
  const size_t inUse =
      std::min(motion.animations.size(), static_cast<size_t>(std::max(motion.total_animations, 0)));
  std::vector<std::string> prefixOf(inUse);
  std::vector<bool> known(inUse, false);
  for (const auto& [key, number] : motion.dictionary) {
    if (number < 0 || static_cast<size_t>(number) >= inUse) {
      continue;
    }
    // A key counts when it ends with the animation's name, and what stands before the name is the
    // prefix: key "hero/walk" with name "walk" gives "hero/". A key equal to the name gives an
    // empty prefix, which is still a known one.
    const std::string& name = motion.animations[static_cast<size_t>(number)].name;
    if (key.size() >= name.size() &&
        key.compare(key.size() - name.size(), name.size(), name) == 0) {
      prefixOf[static_cast<size_t>(number)] = key.substr(0, key.size() - name.size());
      known[static_cast<size_t>(number)] = true;
    }
  }
  // The others share the part slots, and so the prefix, of a named animation.
  for (size_t number = 0; number < inUse; ++number) {
    const KivAnimation& animation = motion.animations[number];
    // Both part bounds must match exactly. An animation settled here can in turn serve later ones;
    // one without a match keeps the empty prefix.
    for (size_t other = 0; other < inUse && !known[number]; ++other) {
      if (known[other] && motion.animations[other].firstPart == animation.firstPart &&
          motion.animations[other].endPart == animation.endPart) {
        prefixOf[number] = prefixOf[other];
        known[number] = true;
      }
    }
  }

  std::vector<MotionSection> sections;
  for (size_t number = 0; number < inUse; ++number) {
    // Sections come out in the order of their first animation, and the numbers within each one
    // ascend.
    auto section = std::find_if(sections.begin(), sections.end(), [&](const MotionSection& s) {
      return s.prefix == prefixOf[number];
    });
    if (section == sections.end()) {
      section = sections.insert(sections.end(), MotionSection{prefixOf[number], {}});
    }
    section->animations.push_back(static_cast<int32_t>(number));
  }
  return sections;
}

// Two sections give, for example, "a: walk, run; b: jump". A single section without a prefix lists
// just its names, and no sections give "none". The sections must belong to this same motion, as
// their numbers index its animations unchecked.
std::string AnimationList(const KivMotion& motion, const std::vector<MotionSection>& sections) {
  std::string list;
  for (const MotionSection& section : sections) {
    if (!list.empty()) {
      list += "; ";
    }
    if (sections.size() > 1 || !section.prefix.empty()) {
      list += section.prefix + ": ";
    }
    for (size_t i = 0; i < section.animations.size(); ++i) {
      list +=
          (i > 0 ? ", " : "") + motion.animations[static_cast<size_t>(section.animations[i])].name;
    }
  }
  return list.empty() ? "none" : list;
}

namespace {

// The PNG encoder's output, straight into the hidden file; the first failed
// write fails the encoder too, and its reason is kept.
struct PngOutput {
  FileReplacement* replacement = nullptr;
  int writeError = 0;
};

size_t WritePngBytes(SDL_RWops* stream, const void* data, size_t size, size_t count) {
  auto* output = static_cast<PngOutput*>(stream->hidden.unknown.data1);
  const char* bytes = static_cast<const char*>(data);
  errno = 0;
  // After one failure no further write is tried.
  const bool written = output->writeError == 0 && output->replacement->Write(bytes, size * count);
  if (!written) {
    // Keeps the first error. If the failed write left errno at 0, EIO is used, so that writeError
    // is nonzero after any failure.
    output->writeError = output->writeError != 0 ? output->writeError : errno != 0 ? errno : EIO;
    return 0;
  }
  // SDL expects the number of items written, not bytes.
  return count;
}

// The stream can only be written from front to back, so size and seek report failure and read
// delivers nothing.
Sint64 NoSize(SDL_RWops*) { return -1; }
Sint64 NoSeek(SDL_RWops*, Sint64, int) { return -1; }
size_t NoRead(SDL_RWops*, void*, size_t, size_t) { return 0; }
int CloseStream(SDL_RWops* stream) {
  SDL_FreeRW(stream);
  return 0;
}

// Encodes the surface into the output; false, with the reason (the failed
// write's, else the encoder's) in problem.
bool EncodePng(SDL_Surface* surface, PngOutput& output, std::string& problem) {
  SDL_RWops* stream = SDL_AllocRW();
  if (stream == nullptr) {
    problem = SDL_GetError();
    return false;
  }
  stream->size = NoSize;
  stream->seek = NoSeek;
  stream->read = NoRead;
  stream->write = WritePngBytes;
  stream->close = CloseStream;
  stream->type = SDL_RWOPS_UNKNOWN;
  // The stream holds a bare pointer, so `output` must live until the stream is closed.
  stream->hidden.unknown.data1 = &output;
  // The final 1 hands the stream to SDL_image, which closes it through CloseStream, so it is not
  // freed here. writeError is tested as well, so that a failed write counts even if the encoder
  // reports success.
  if (IMG_SavePNG_RW(surface, stream, 1) != 0 || output.writeError != 0) {
    problem = output.writeError != 0 ? strerror(output.writeError) : SDL_GetError();
    return false;
  }
  return true;
}

}  // namespace

bool SavePng(SDL_Surface* surface, const std::string& path, std::string& problem) {
  FileReplacement replacement;
  if (!replacement.Begin(path, problem)) {
    problem = "could not write " + path + ": " + problem;
    return false;
  }
  PngOutput output;
  output.replacement = &replacement;
  // Nothing reaches path unless every byte was written and the encoder
  // finished: the hidden file is removed otherwise.
  if (!EncodePng(surface, output, problem) || !replacement.Commit(problem)) {
    // The failed step left its bare reason in `problem`; the path is put in front of it. Commit is
    // not tried when encoding failed.
    problem = "could not write " + path + ": " + problem;
    return false;
  }
  return true;
}

bool SaveNewPng(SDL_Surface* surface, const std::string& stem, std::string& path,
                std::string& problem) {
  // A hidden file of its own, so that two savers never share one, named
  // only once it is complete.
  FileReplacement replacement;
  if (!replacement.BeginNew(stem + ".png")) {
    problem = "could not write " + stem + ".png: " + strerror(errno);
    return false;
  }
  PngOutput output;
  output.replacement = &replacement;
  if (!EncodePng(surface, output, problem)) {
    problem = "could not write " + stem + ".png: " + problem;
    return false;
  }
  constexpr int MAX_SUFFIX = 9999;
  // Tries "shot.png", then "shot-1.png" and so on up to "shot-9999.png" for the stem "shot". The
  // image is encoded once, and only the naming is repeated.
  for (int suffix = 0; suffix <= MAX_SUFFIX; ++suffix) {
    const std::string candidate =
        stem + (suffix == 0 ? std::string() : "-" + std::to_string(suffix)) + ".png";
    if (replacement.CommitAsNew(candidate)) {
      path = candidate;
      return true;
    }
    // Only a name already taken leads to the next number; another error ends the search with its
    // reason. errno has to be read before any other call can change it.
    if (errno != EEXIST) {
      problem = "could not write " + candidate + ": " + strerror(errno);
      return false;
    }
  }
  problem =
      "could not write " + stem + ".png: " + std::to_string(MAX_SUFFIX) + " numbered copies exist";
  return false;
}
