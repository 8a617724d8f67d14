// Texture: one SDL texture of the process-wide renderer, with its size and a
// CPU view of its pixels.
//
// Three kinds are made with it: images loaded from files (kept readable
// through `pixels` for the software renderer and the font scanner), blank
// streaming textures that pixels are uploaded into, and blank render targets.
// Every texture is SDL_PIXELFORMAT_RGBA8888 (red in bits 24-31, alpha in bits
// 0-7) and starts with SDL_BLENDMODE_BLEND. Draws go to whatever target is
// current on `renderer`.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kivmotion {

// The largest image loadFromFile accepts: each side at most MAX_IMAGE_SIDE
// pixels and the renderer's maximum texture size, and at most
// MAX_IMAGE_PIXELS pixels in all (64 MiB as RGBA8888; a load holds about four
// copies at its peak). PNG, JPEG, GIF, BMP, QOI and WebP files are measured
// by their header before anything is decoded.
constexpr int MAX_IMAGE_SIDE = 16384;
constexpr int64_t MAX_IMAGE_PIXELS = int64_t{4096} * 4096;

struct ImageLimit {
  int width = 0;   // pixels
  int height = 0;  // pixels
  int64_t pixels = 0;
};

// The limit under a renderer whose largest texture is maxTextureWidth x
// maxTextureHeight (0 where it has no limit, as SDL reports them).
ImageLimit ImageLimitFor(int maxTextureWidth, int maxTextureHeight);

// SDL's software renderer (by its flag or its name).
bool IsSoftwareRenderer(const SDL_RendererInfo& info);

class Texture {
 public:
  Texture() = default;
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Loads an image file as a streaming texture. Opaque pure cyan
  // (0, 255, 255, 255) becomes transparent (0, 255, 255, 0); every other
  // pixel is kept as it is. The load-time pixels stay readable through
  // `pixels` until the texture is freed. Frees the old content first. An
  // image past the ImageLimit of the current renderer is not loaded, with the
  // load message and an SDL error such as "image is 16384 x 16384 pixels; the
  // limit is 16384 x 16384 and 16777216 pixels in all".
  bool loadFromFile(const std::string& path);
  // Creates an empty texture of the given access. A streaming texture gets its
  // real pitch; a render target has no pixel access (pixelPitch 0).
  bool createBlank(int width, int height, SDL_TextureAccess access);
  // Destroys the SDL texture and forgets everything; safe to call again.
  void free();

  // Copies the whole texture, or the clip, with its top-left at (x, y).
  void renderAt(int x, int y, const SDL_Rect* clip = nullptr);
  // Copies the clip (or everything) into the destination; null draws nothing.
  void renderTo(const SDL_Rect* destination, const SDL_Rect* clip = nullptr);
  // As renderAt, turned by angle degrees clockwise about centre (relative to
  // the destination; null is its middle) and mirrored as asked.
  void renderRotatedAt(int x, int y, double angle, const SDL_Rect* clip, const SDL_Point* centre,
                       SDL_RendererFlip flip);
  // As renderTo, turned and mirrored; a null destination is the whole target.
  // A copy wholly outside the target is not made, and one far larger than the
  // target is cut to the texels that can reach it, so that its cost is
  // bounded by the target's size and not by its own.
  void renderRotatedTo(const SDL_Rect* destination, double angle, const SDL_Rect* clip,
                       const SDL_Point* centre, SDL_RendererFlip flip);

  void setColor(Uint8 red, Uint8 green, Uint8 blue);
  void setBlendMode(SDL_BlendMode blending);
  void setAlpha(Uint8 alpha);
  // Makes this texture the renderer's target (it must be a render target).
  void setAsRenderTarget();

  // Locks the whole streaming texture for writing.
  bool lock();
  // Locks only area (inside the texture) for writing: lockedPixels points at
  // its top-left pixel, rows pitch bytes apart, and unlock hands only that
  // area to the renderer (an accelerated one uploads just that much).
  bool lockArea(const SDL_Rect& area);
  bool unlock();
  // While locked: points `pixels` at the locked memory and copies
  // pixelCount pixels from source.
  void copyPixels(const uint32_t* source);
  // While locked: copies the rectangle x0 <= x < x1, y0 <= y < y1 of source,
  // which has rows of pixelPitch pixels like the locked texture.
  void copyPixelRect(const uint32_t* source, int x0, int y0, int x1, int y1);
  // While locked: stores the colour in every pixel.
  void fillPixels(SDL_Color color);

  // The pixel at (x, y); the caller keeps x and y inside the image.
  uint32_t getPixel32(int x, int y) const { return pixels[y * pixelPitch + x]; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  int getPitch() const { return pitch; }
  uint32_t* getPixels() const { return pixels; }
  void* getLockedPixels() const { return lockedPixels; }

  int width = 0;                   // pixels; 0 when empty
  int height = 0;                  // pixels; 0 when empty
  int pixelPitch = 0;              // row length in pixels (pitch / 4)
  SDL_Texture* texture = nullptr;  // owned; null when empty
  uint32_t* pixels = nullptr;      // memory that reads and writes go through
  int pixelCount = 0;              // pixelPitch * height
  void* lockedPixels = nullptr;    // non-null exactly while locked
  int pitch = 0;                   // row length in bytes of the last lock

 private:
  // Locks area, or the whole texture when it is null.
  bool lockRegion(const SDL_Rect* area);
  // Our copy of a loaded image's pixels: the lock memory of a streaming
  // texture is not guaranteed to stay valid after unlocking on every renderer.
  std::vector<uint32_t> loadedPixels;
};

}  // namespace kivmotion
