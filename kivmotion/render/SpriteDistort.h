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
#include <vector>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/render/Texture.h"

namespace kivmotion {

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

  // One corner of the triangle being filled: surface pixel coordinates and
  // sheet coordinates normalised to 0..1 over the whole sheet.
  struct Vertex {
    float x, y, u, v;
  };
  // Area of the surface touched since Begin; empty is {width, height, 0, 0}.
  struct DirtyRect {
    int left, top, right, bottom;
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

  // Blending and colour of what End draws: the output texture's on the
  // software path, the triangles' on the geometry path.
  void SetBlendMode(SDL_BlendMode blending);
  void SetColor(SDL_Color color);
  // The fill writes a texel only if its alpha is greater than this (212 at
  // construction; a player sets 223 on the renderer it is bound to).
  void SetAlphaThreshold(uint8_t threshold);

  // Fills triangle into the surface; dirtyRect is not touched (the draws
  // extend it first).
  void FillTriangle();
  // Set up the current section of one side of the edge walk; return its
  // height in rows (0 when it has none, and then nothing changes).
  float BeginLeftSection();
  float BeginRightSection();

  Vector2 pivotFraction;
  bool begun = false;
  Vector2 quad[4];
  float textureRect[4] = {0, 0, 0, 0};  // u0, v0, u1, v1
  Vector2 origin;                       // centre of the surface
  SDL_Rect sourceRect = {0, 0, 0, 0};
  Texture outputTexture;
  // On a renderer other than SDL's software one, batches take turns through
  // outputTexture and these, so that an upload meets a texture the queued
  // frame still draws from (which makes SDL flush its queue and the driver
  // wait) only every fourth batch. Made by the first End that uploads after
  // Init (so a program that draws no quads has none), of outputTexture's
  // size, blend mode and colour.
  static constexpr int kSpareOutputs = 3;
  Texture spareOutputs[kSpareOutputs];
  int outputCount = 1;  // outputTexture and the first outputCount - 1 spares
  int nextOutput = 0;   // the one the next software End uploads into
  bool sparesMade = false;

  // ---- Surface and fill state -------------------------------------------------
  // The surface lives from Init to Free.
  int bufferWidth = 0;                    // pixels; 0 until Init
  int bufferHeight = 0;                   // pixels; 0 until Init
  uint32_t* pixelBuffer = nullptr;        // bufferWidth * bufferHeight RGBA8888 pixels; owned
  Texture* spriteSheet = nullptr;         // sheet of the current batch; not owned
  const uint32_t* sheetPixels = nullptr;  // the sheet's kept pixels, recorded with the sheet
  int sheetPitch = 0;                     // their row length in pixels
  DirtyRect dirtyRect = {0, 0, 0, 0};     // in surface pixels, clamped to the surface
  uint8_t alphaThreshold = 212;
  Vertex triangle[3] = {};  // set by the draws, read by FillTriangle

  // Working storage of one FillTriangle call. Each side lists its vertices
  // (indices into triangle) bottom first; a section runs from list[s] down to
  // list[s - 1], and section 0 means the side is finished.
  struct EdgeWalk {
    int leftList[3], rightList[3];
    int leftSection, rightSection;
    float leftHeight, rightHeight;  // rows left in the current section
    float leftX, rightX;
    float leftXStep, rightXStep;  // per row
    float leftU, leftV;           // sheet coordinates on the left edge
    float leftUStep, leftVStep;
  };
  EdgeWalk edgeWalk = {};

  // ---- Geometry path -----------------------------------------------------------
  Path path = Path::Software;       // the setting
  Path batchPath = Path::Software;  // what the open (or last) batch takes
  SDL_BlendMode blendMode = SDL_BLENDMODE_BLEND;
  SDL_Color color = {255, 255, 255, 255};
  // The open batch's quads, four corners each in surface pixels (moved to
  // the target at End), and the index list of two triangles per quad. Both
  // keep their capacity from batch to batch.
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
  // How the open batch's quads are moved for the renderer: corners in
  // target pixels, sheet coordinates in texels.
  float cornerShift = 0.0f;
  float texelShift = 0.5f;

 private:
  // The current sheet can be sampled: it has pixels and a non-zero size.
  bool SheetHasPixels() const;
  // sourceRect and textureRect for a draw.
  void SetSourceRect(SDL_Rect source, int flip);
  // Extends dirtyRect with four surface-space corners and fills the
  // triangles (1, 2, 3) and (1, 3, 4), or on the geometry path keeps the
  // quad for End; a quad with a corner no int can hold is dropped whole.
  void AddQuad(const Vector2 corners[4]);
  void KeepQuad(const Vector2 corners[4]);
  void MakeSpareOutputs();
  void FreeSpareOutputs();
  // Sets cornerShift and texelShift for a renderer (at each geometry Begin:
  // the game may replace the renderer).
  void FitGeometryTo(SDL_Renderer* target);
  // Sends the kept quads, moved by (dx, dy), in one call.
  void DrawKeptQuads(float dx, float dy);
};

}  // namespace kivmotion
