// SpriteDistort: a renderer of sprite-sheet rectangles drawn as quads whose
// four corners may be placed freely.
//
// Quads are split into two triangles along the diagonal from corner 1 to
// corner 3. On the software path (the default) they are filled into a CPU
// surface with bilinear sampling; only texels whose alpha passes the
// threshold are written (no blending). Drawing happens in batches: Begin
// opens one on a sheet and clears what the last batch left, the draws add
// quads, End uploads the touched (dirty) rectangle and draws it onto the
// renderer's current target with the surface's centre at the given position.
//
// On the geometry path (SetPath) the same calls send each batch's quads to
// the renderer in one SDL_RenderGeometry call with the sheet's own texture:
// nothing is filled or uploaded, texels blend with the target by their alpha
// and are sampled with the texture's scale mode, and quads are not limited to
// the surface. Auto takes that path on accelerated renderers.
//
// Each object owns its surface, output texture and drawing state, so several
// renderers draw independently; one object is not reentrant.
//
// The output is defined operation by operation in single precision, so the
// fill gives the same bits on every build (compiled without contraction of
// multiplies and adds). Input that no int can hold draws nothing: a quad with
// a corner that is NaN, infinite or outside the int range, a batch on a sheet
// without pixels or of zero size, an End at such a position.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/render/Texture.h"

namespace kivmotion {

namespace internal {
struct SpriteDistortState;
}

class SpriteDistort {
 public:
  // Flip flags: bit 0 swaps u0 and u1, bit 1 swaps v0 and v1.
  static constexpr int HorizontalFlip = 1;
  static constexpr int VerticalFlip = 2;

  // How a batch's quads reach the target.
  enum class Path {
    Software,  // filled into the surface on the CPU, uploaded and copied at End
    Geometry,  // sent to the renderer as triangles of the sheet's texture at End
    Auto,      // Geometry on an accelerated renderer, Software on SDL's software one
  };

  SpriteDistort();
  ~SpriteDistort();
  SpriteDistort(const SpriteDistort&) = delete;
  SpriteDistort& operator=(const SpriteDistort&) = delete;

  // Sizes the surface (allocated here, once) and its streaming output texture,
  // in pixels; needs the renderer. The sheet may be null. A size that is not
  // positive leaves the renderer uninitialised.
  void Init(int width, int height, Texture* sheet);
  // Opens a batch on a sheet (not owned; must live until End). Does nothing
  // while a batch is open.
  void Begin(Texture* sheet);
  // Adds the source rectangle at (x, y) of the surface, scaled, turned by
  // angle radians (clockwise) about (x, y) + pivot * scale, with its corners
  // pushed by the offsets (x1, y1) top-left .. (x4, y4) bottom-left, which
  // are scaled too; all in surface pixels. alpha is ignored: texels are
  // written with their own alpha when it passes the threshold.
  void Draw(SDL_Rect source, float x, float y, float pivotX, float pivotY, float scaleX,
            float scaleY, float angle, int x1, int y1, int x2, int y2, int x3, int y3, int x4,
            int y4, float alpha, int flip);
  void Draw(SDL_Rect source, float x, float y, float pivotX, float pivotY, float scaleX,
            float scaleY, float angle, float alpha, int flip);
  // Pivot at the middle of the sheet (sheet size * pivotFraction).
  void Draw(SDL_Rect source, float x, float y, float scaleX, float scaleY, float angle, float alpha,
            int flip);
  // Adds the source rectangle mapped onto four corners (top-left, top-right,
  // bottom-right, bottom-left), given relative to the surface's centre.
  void TransformedDraw(SDL_Rect source, Vector2 p1, Vector2 p2, Vector2 p3, Vector2 p4, float alpha,
                       int flip);
  // Uploads the batch and draws it with the surface's centre at
  // ((int)x, (int)y) of the current target; closes the batch. Does nothing
  // when no batch is open.
  void End(float x, float y);
  // Releases the surface and the output texture; safe to call again.
  void Free();

  // How batches draw from the next Begin on (Software until set). A batch
  // on a sheet without an SDL texture is always filled in software.
  void SetPath(Path path);
  Path GetPath() const { return path; }
  // What Auto takes on a renderer: Geometry when it is accelerated and not
  // SDL's software renderer.
  static Path AutoPath(const SDL_RendererInfo& info);
  // "software", "geometry" or "auto".
  static const char* PathName(Path path);
  // The path a batch on this sheet takes when begun now on the process-wide
  // renderer: Software or Geometry.
  Path PathFor(const Texture* sheet);

  // Fills each software batch on count threads (1 until set, at most
  // kMostThreads), in horizontal bands of the surface; the pixels are the
  // same for any count. With more than one, the draws keep their triangles
  // and End fills them before the upload. The threads start with the first
  // batch that needs them and are joined by Free (or a new count).
  static constexpr int kMostThreads = 64;
  void SetThreads(int count);
  int GetThreads() const;

  // Blending and colour of what End draws: the output texture's on the
  // software path, the triangles' on the geometry path.
  void SetBlendMode(SDL_BlendMode blending);
  void SetColor(SDL_Color color);
  // The fill writes a texel only if its alpha is greater than this (212 at
  // construction; a player sets 223 on the renderer it is bound to).
  void SetAlphaThreshold(uint8_t threshold);

  Vector2 pivotFraction;
  bool begun = false;
  Vector2 quad[4];
  float textureRect[4] = {0, 0, 0, 0};  // u0, v0, u1, v1
  Vector2 origin;                       // centre of the surface
  SDL_Rect sourceRect = {0, 0, 0, 0};
  Texture outputTexture;

 private:
  friend struct internal::SpriteDistortState;

  // sourceRect and textureRect for a draw.
  void SetSourceRect(SDL_Rect source, int flip);
  // Extends the dirty rectangle with four surface-space corners and fills
  // the triangles (1, 2, 3) and (1, 3, 4), or on the geometry path keeps the
  // quad for End; a quad with a corner no int can hold is dropped whole.
  void AddQuad(const Vector2 corners[4]);
  void KeepQuad(const Vector2 corners[4]);
  void MakeSpareOutputs();
  void FreeSpareOutputs();
  // Sets the geometry path's shifts for a renderer (at each geometry Begin:
  // the game may replace the renderer).
  void FitGeometryTo(SDL_Renderer* target);
  // Sends the kept quads, moved by (dx, dy), in one call.
  void DrawKeptQuads(float dx, float dy);

  Path path = Path::Software;  // the setting
  // The surface, the fill's state and the paths' working storage; made with
  // the object and kept until it goes.
  std::unique_ptr<internal::SpriteDistortState> state;
};

}  // namespace kivmotion
