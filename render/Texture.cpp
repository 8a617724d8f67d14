/*
 * Turns image files into streaming SDL textures, keeps a second copy of their pixels in ordinary
 * memory, and wraps drawing and pixel access. A load checks the size declared in the file's
 * header, decodes, checks the real size, converts to RGBA8888, applies the colour key and fills
 * both copies. Creation and drawing go through the shared renderer, which therefore has to be set
 * first. Writing pixels takes a fixed order: lock, then copy or fill, then unlock; lockedPixels
 * being non-null is what marks a texture as locked.
 */
#include "kivmotion/render/Texture.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/Log.h"
#include "kivmotion/core/RegularFile.h"

namespace kivmotion {

// A maximum of 0 or less counts as no limit stated by the renderer, which leaves MAX_IMAGE_SIDE
// alone to bound that side.
ImageLimit ImageLimitFor(int maxTextureWidth, int maxTextureHeight) {
  ImageLimit limit;
  limit.width = maxTextureWidth > 0 ? std::min(maxTextureWidth, MAX_IMAGE_SIDE) : MAX_IMAGE_SIDE;
  limit.height = maxTextureHeight > 0 ? std::min(maxTextureHeight, MAX_IMAGE_SIDE) : MAX_IMAGE_SIDE;
  limit.pixels = MAX_IMAGE_PIXELS;
  return limit;
}

namespace {

ImageLimit CurrentImageLimit() {
  SDL_RendererInfo info = {};
  // Without a renderer, or when it cannot be queried, the fixed limits still apply.
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) {
    return ImageLimitFor(0, 0);
  }
  return ImageLimitFor(info.max_texture_width, info.max_texture_height);
}

// False, with the SDL error saying why, for an image larger than the limit.
bool WithinImageLimit(int64_t width, int64_t height) {
  const ImageLimit limit = CurrentImageLimit();
  // The sides are tested before the product is formed. Two declared sides of 4294967295 would
  // overflow the 64-bit product, but they fail the first test and are never multiplied.
  if (width <= limit.width && height <= limit.height && width * height <= limit.pixels) {
    return true;
  }
  SDL_SetError("image is %lld x %lld pixels; the limit is %d x %d and %lld pixels in all",
               static_cast<long long>(width), static_cast<long long>(height), limit.width,
               limit.height, static_cast<long long>(limit.pixels));
  return false;
}

// The byte is widened to unsigned before the shift. Bytes 01 02 give 258 here and 513 in
// LittleEndian16.
uint32_t BigEndian16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

uint32_t BigEndian32(const uint8_t* p) { return BigEndian16(p) << 16 | BigEndian16(p + 2); }

uint32_t LittleEndian16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }

uint32_t LittleEndian32(const uint8_t* p) {
  return LittleEndian16(p + 2) << 16 | LittleEndian16(p);
}

// The frame size of a JPEG file: the first start-of-frame segment, found by
// stepping over the segments before it.
bool ReadJpegSize(SDL_RWops* source, int64_t& width, int64_t& height) {
  // Expects the source just past the two-byte start-of-image marker. Width and height are written
  // only when the result is true.
  uint8_t marker[4];
  while (SDL_RWread(source, marker, 1, 2) == 2) {
    if (marker[0] != 0xFF) {
      return false;
    }
    const uint8_t kind = marker[1];
    if (kind == 0xFF) {  // fill byte: the marker follows
      // Steps back one byte so that this 0xFF is read again as the lead of the next pair: FF FF C0
      // is read as FF FF, then as FF C0.
      SDL_RWseek(source, -1, RW_SEEK_CUR);
      continue;
    }
    if (kind == 0x01 || (kind >= 0xD0 && kind <= 0xD7)) {  // no length
      continue;
    }
    if (kind == 0xD9 || kind == 0xDA) {  // end of image, or the data before any frame
      return false;
    }
    if (SDL_RWread(source, marker + 2, 1, 2) != 2) {
      return false;
    }
    const uint32_t length = BigEndian16(marker + 2);
    // The length counts its own two bytes, so a smaller value is malformed, and the unsigned
    // length - 2 below would wrap round to a huge skip.
    if (length < 2) {
      return false;
    }
    // C4, C8 and CC fall inside the range but do not start a frame: they are Huffman tables, a
    // reserved code and arithmetic coding conditions.
    const bool startOfFrame =
        kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
    if (startOfFrame) {
      uint8_t frame[5];
      // Seven is the two length bytes plus the five read here: sample precision, height, width.
      // Bytes 08 01 E0 02 80 give a height of 480 and a width of 640.
      if (length < 7 || SDL_RWread(source, frame, 1, 5) != 5) {
        return false;
      }
      height = BigEndian16(frame + 1);
      width = BigEndian16(frame + 3);
      return true;
    }
    if (SDL_RWseek(source, length - 2, RW_SEEK_CUR) < 0) {
      return false;
    }
  }
  return false;
}

// The size an image file declares before its pixels, for the formats whose
// decoders trust it to allocate: PNG, JPEG, BMP and QOI. False when the file
// is none of them (it is then measured once decoded). Leaves the source where
// it was.
bool ReadDeclaredSize(SDL_RWops* source, int64_t& width, int64_t& height) {
  const Sint64 start = SDL_RWtell(source);
  // 26 bytes reach just past the BMP height at offset 22, the furthest field read from this
  // buffer. Each branch tests got first, so a short file is not measured by its zero filling.
  uint8_t head[26] = {};
  const size_t got = SDL_RWread(source, head, 1, sizeof head);
  bool known = false;
  if (got >= 24 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 &&
      std::memcmp(head + 12, "IHDR", 4) == 0) {
    width = BigEndian32(head + 16);
    height = BigEndian32(head + 20);
    known = true;
  } else if (got >= 14 && std::memcmp(head, "qoif", 4) == 0) {
    width = BigEndian32(head + 4);
    height = BigEndian32(head + 8);
    known = true;
  } else if (got >= 26 && head[0] == 'B' && head[1] == 'M') {
    // The field at offset 14 is the header's own size. The 12-byte form stores 16-bit sides, the
    // others 32-bit signed ones.
    if (LittleEndian32(head + 14) == 12) {  // the old OS/2 header
      width = LittleEndian16(head + 18);
      height = LittleEndian16(head + 20);
    } else {
      // The cast through int32_t keeps the sign: a stored height of FFFFFF38 is -200 and becomes
      // 200 below. Negating in 64 bits also holds for the lowest 32-bit value.
      width = static_cast<int32_t>(LittleEndian32(head + 18));
      height = static_cast<int32_t>(LittleEndian32(head + 22));
    }
    width = width < 0 ? -width : width;
    height = height < 0 ? -height : height;  // negative: rows from the top
    known = true;
  } else if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
    SDL_RWseek(source, start + 2, RW_SEEK_SET);
    known = ReadJpegSize(source, width, height);
  }
  SDL_RWseek(source, start, RW_SEEK_SET);
  return known;
}

// IMG_Load, on a file opened only when it is a regular file: a FIFO in place
// of an image would block the load for ever and a device would never end. The
// reason for a failure is left in SDL_GetError, as IMG_Load leaves it.
SDL_Surface* LoadImageFile(const std::string& path) {
  RegularFile file;
  if (!file.Open(path)) {
    if (file.NotRegular()) {
      SDL_SetError("%s %s", path.c_str(), file.Why().c_str());
    } else {
      SDL_SetError("Couldn't open %s", path.c_str());
    }
    return nullptr;
  }
  FILE* stream = file.ReleaseAsStream();
  // SDL_TRUE hands the stream to the source, so closing the source closes the file. The stream is
  // closed by hand only when the wrapping itself failed.
  SDL_RWops* source = stream != nullptr ? SDL_RWFromFP(stream, SDL_TRUE) : nullptr;
  if (source == nullptr) {
    if (stream != nullptr) {
      fclose(stream);
    }
    SDL_SetError("Couldn't open %s", path.c_str());
    return nullptr;
  }
  // The extension picks the decoder of formats without a signature, as in
  // IMG_Load.
  const size_t dot = path.rfind('.');
  const char* type = dot == std::string::npos ? nullptr : path.c_str() + dot + 1;
  int64_t width = 0;
  int64_t height = 0;
  if (ReadDeclaredSize(source, width, height) && !WithinImageLimit(width, height)) {
    // The decoder has not taken the source yet, so a refused image has to close it here.
    SDL_RWclose(source);
    return nullptr;
  }
  // The 1 passes ownership of the source to SDL_image, which closes it whether or not decoding
  // succeeds.
  SDL_Surface* loaded = IMG_LoadTyped_RW(source, 1, type);
  // Formats without a header read above are held to the same limit.
  if (loaded != nullptr && !WithinImageLimit(loaded->w, loaded->h)) {
    SDL_FreeSurface(loaded);
    return nullptr;
  }
  return loaded;
}

}  // namespace

Texture::~Texture() { free(); }

// Can be called repeatedly, and leaves the object ready for another load. After a load pixels
// points into loadedPixels, so it is nulled in the same call that empties the buffer.
void Texture::free() {
  if (texture != nullptr) {
    SDL_DestroyTexture(texture);
  }
  texture = nullptr;
  lockedPixels = nullptr;
  pixels = nullptr;
  width = 0;
  height = 0;
  pitch = 0;
  pixelPitch = 0;
  pixelCount = 0;
  loadedPixels.clear();
  loadedPixels.shrink_to_fit();
}

bool Texture::loadFromFile(const std::string& path) {
  // The old image goes before the new one is tried, so a failed load leaves the texture empty. The
  // members are set only once every step that can fail has passed.
  free();

  SDL_Surface* loaded = LoadImageFile(path);
  if (loaded == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Unable to load image %s! SDL_image Error: %s\n",
        path.c_str(), SDL_GetError());
    return false;
  }
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA8888, 0);
  if (converted == nullptr) {
    Log(LogLevel::Error, LogCategory::Render,
        "File: %s __Unable to convert loaded surface to display format! %s\n", path.c_str(),
        SDL_GetError());
    SDL_FreeSurface(loaded);
    return false;
  }
  SDL_Texture* created = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888,
                                           SDL_TEXTUREACCESS_STREAMING, converted->w, converted->h);
  if (created == nullptr) {
    Log(LogLevel::Error, LogCategory::Render,
        "File: %s __Unable to create blank texture! SDL Error: %s\n", path.c_str(), SDL_GetError());
    SDL_FreeSurface(converted);
    SDL_FreeSurface(loaded);
    return false;
  }
  SDL_SetTextureBlendMode(created, SDL_BLENDMODE_BLEND);

  void* locked = nullptr;
  int lockedPitch = 0;
  if (SDL_LockTexture(created, &converted->clip_rect, &locked, &lockedPitch) != 0) {
    Log(LogLevel::Error, LogCategory::Render, "Unable to lock texture! %s\n", SDL_GetError());
    SDL_DestroyTexture(created);
    SDL_FreeSurface(converted);
    SDL_FreeSurface(loaded);
    return false;
  }
  texture = created;
  width = converted->w;
  height = converted->h;
  pitch = lockedPitch;
  // Pitch is in bytes at 4 per pixel, and may include padding. A 60 x 10 image with a pitch of 256
  // has a pixelPitch of 64 and a pixelCount of 640, not 600.
  pixelPitch = pitch / 4;
  pixelCount = pixelPitch * height;

  // Colour key and copy into our own buffer, which keeps the texture's row
  // layout so that pixelPitch addresses both.
  loadedPixels.assign(static_cast<size_t>(pixelCount), 0);
  // SDL_MapRGB gives full alpha, so only opaque cyan, 00FFFFFF, matches the key and becomes
  // 00FFFF00. Cyan that is already partly transparent is kept as it is.
  const uint32_t key = SDL_MapRGB(converted->format, 0, 255, 255);
  const uint32_t clear = SDL_MapRGBA(converted->format, 0, 255, 255, 0);
  for (int y = 0; y < height; ++y) {
    // Source rows advance by the surface's own pitch and target rows by the texture's; the two can
    // differ, so the image cannot be copied as one block here.
    const auto* source = reinterpret_cast<const uint32_t*>(
        static_cast<const uint8_t*>(converted->pixels) + static_cast<size_t>(y) * converted->pitch);
    uint32_t* row = loadedPixels.data() + static_cast<size_t>(y) * pixelPitch;
    for (int x = 0; x < width; ++x) {
      row[x] = source[x] == key ? clear : source[x];
    }
  }
  // One copy is enough now, since loadedPixels was laid out with the locked texture's pitch,
  // padding included.
  std::memcpy(locked, loadedPixels.data(), loadedPixels.size() * sizeof(uint32_t));
  SDL_UnlockTexture(texture);
  lockedPixels = nullptr;
  pixels = loadedPixels.data();

  SDL_FreeSurface(converted);
  SDL_FreeSurface(loaded);
  return true;
}

bool Texture::createBlank(int newWidth, int newHeight, SDL_TextureAccess access) {
  // Created before the old texture is released, so a failure here leaves the previous contents
  // usable, unlike loadFromFile.
  SDL_Texture* created =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, access, newWidth, newHeight);
  if (created == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Unable to create blank texture! SDL Error: %s\n",
        SDL_GetError());
    return false;
  }
  // Meant for empty textures; an old texture is released rather than leaked.
  free();
  texture = created;
  width = newWidth;
  height = newHeight;
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);

  // Only a streaming texture can be locked; a render target keeps no pixel
  // access and pitch, pixelPitch and pixelCount stay 0.
  void* locked = nullptr;
  int lockedPitch = 0;
  if (SDL_LockTexture(texture, nullptr, &locked, &lockedPitch) == 0) {
    pitch = lockedPitch;
    pixelPitch = pitch / 4;
    pixels = static_cast<uint32_t*>(locked);
    pixelCount = pixelPitch * height;
    SDL_UnlockTexture(texture);
  } else {
    // A failed lock is expected for a render target, so its message is cleared rather than left
    // for a later SDL_GetError to report.
    SDL_ClearError();
  }
  lockedPixels = nullptr;
  return true;
}

// Draws unscaled: a 32 x 16 clip at (10, 20) fills the rectangle 10, 20, 32, 16. Without a clip
// the whole texture is drawn.
void Texture::renderAt(int x, int y, const SDL_Rect* clip) {
  SDL_Rect destination = {x, y, width, height};
  if (clip != nullptr) {
    destination.w = clip->w;
    destination.h = clip->h;
  }
  SDL_RenderCopy(renderer, texture, clip, &destination);
}

void Texture::renderTo(const SDL_Rect* destination, const SDL_Rect* clip) {
  // SDL would take a null destination as the whole target; here it draws nothing.
  if (destination == nullptr) {
    return;
  }
  SDL_RenderCopy(renderer, texture, clip, destination);
}

// Sized as in renderAt. The angle is in degrees clockwise, and a null centre turns the image about
// the middle of the destination.
void Texture::renderRotatedAt(int x, int y, double angle, const SDL_Rect* clip,
                              const SDL_Point* centre, SDL_RendererFlip flip) {
  SDL_Rect destination = {x, y, width, height};
  if (clip != nullptr) {
    destination.w = clip->w;
    destination.h = clip->h;
  }
  SDL_RenderCopyEx(renderer, texture, clip, &destination, angle, centre, flip);
}

void Texture::renderRotatedTo(const SDL_Rect* destination, double angle, const SDL_Rect* clip,
                              const SDL_Point* centre, SDL_RendererFlip flip) {
  SDL_RenderCopyEx(renderer, texture, clip, destination, angle, centre, flip);
}

// The colour stays on the texture and tints every later draw until it is set again.
void Texture::setColor(Uint8 red, Uint8 green, Uint8 blue) {
  SDL_SetTextureColorMod(texture, red, green, blue);
}

void Texture::setBlendMode(SDL_BlendMode blending) { SDL_SetTextureBlendMode(texture, blending); }

void Texture::setAlpha(Uint8 alpha) { SDL_SetTextureAlphaMod(texture, alpha); }

// Later drawing lands in this texture until the target is changed. SDL accepts only a texture
// created with target access.
void Texture::setAsRenderTarget() { SDL_SetRenderTarget(renderer, texture); }

bool Texture::lock() {
  if (lockedPixels != nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Texture is already locked!\n");
    return false;
  }
  // Fetches pitch afresh, since unlock zeroes it. SDL's locked memory is meant for writing and
  // need not hold the texture's present pixels.
  if (SDL_LockTexture(texture, nullptr, &lockedPixels, &pitch) != 0) {
    Log(LogLevel::Error, LogCategory::Render, "Unable to lock texture! %s\n", SDL_GetError());
    lockedPixels = nullptr;
    return false;
  }
  pixelPitch = pitch / 4;
  return true;
}

bool Texture::lockArea(const SDL_Rect& area) {
  if (lockedPixels != nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Texture is already locked!\n");
    return false;
  }
  // The pointer returned addresses the area's top-left pixel, so offsets into it count from there
  // and not from the texture's corner.
  if (SDL_LockTexture(texture, &area, &lockedPixels, &pitch) != 0) {
    Log(LogLevel::Error, LogCategory::Render, "Unable to lock texture! %s\n", SDL_GetError());
    lockedPixels = nullptr;
    return false;
  }
  pixelPitch = pitch / 4;
  return true;
}

bool Texture::unlock() {
  if (lockedPixels == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Texture is not locked!\n");
    return false;
  }
  // This is where the written pixels reach the texture. The pitches are valid only during a lock,
  // hence the zeros; pixelCount is kept for the next one.
  SDL_UnlockTexture(texture);
  lockedPixels = nullptr;
  pitch = 0;
  pixelPitch = 0;
  return true;
}

// The source must hold pixelCount values in the locked row layout, padding included, because the
// rows are copied as one block.
void Texture::copyPixels(const uint32_t* source) {
  if (lockedPixels == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Texture is not locked!\n");
    return;
  }
  pixels = static_cast<uint32_t*>(lockedPixels);
  std::memcpy(pixels, source, static_cast<size_t>(pixelCount) * sizeof(uint32_t));
}

// x1 and y1 are exclusive, and an empty or reversed rectangle copies nothing. There is no
// clipping, so the rectangle must lie within both buffers.
void Texture::copyPixelRect(const uint32_t* source, int x0, int y0, int x1, int y1) {
  if (lockedPixels == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Texture is not locked!\n");
    return;
  }
  pixels = static_cast<uint32_t*>(lockedPixels);
  if (y1 <= y0 || x1 <= x0) {
    return;
  }
  const size_t rowBytes = static_cast<size_t>(x1 - x0) * sizeof(uint32_t);
  for (int y = y0; y < y1; ++y) {
    // The same offset serves both sides, so the source is a full image with this pitch. With a
    // pixelPitch of 64, x0 = 4 and x1 = 10, row 2 copies 24 bytes from index 132.
    const size_t offset = static_cast<size_t>(y) * pixelPitch + x0;
    std::memcpy(pixels + offset, source + offset, rowBytes);
  }
}

void Texture::fillPixels(SDL_Color color) {
  if (lockedPixels == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Texture is not locked!\n");
    return;
  }
  pixels = static_cast<uint32_t*>(lockedPixels);
  // The colour is packed through the shared pixelFormat, which must be set by now and match the
  // texture's RGBA8888 layout. The loop then fills the row padding as well.
  const uint32_t value = SDL_MapRGBA(pixelFormat, color.r, color.g, color.b, color.a);
  for (int i = 0; i < pixelCount; ++i) {
    pixels[i] = value;
  }
}

}  // namespace kivmotion
