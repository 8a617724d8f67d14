// SpriteDistort's working state, apart from what a game sees: the surface and
// the triangle fill that writes it, the spare output textures and the
// geometry path's lists. The renderer and its tests include this; a game
// never needs it.
//
// StateOf gives the state of one renderer, so that a test can place a
// triangle, call FillTriangle and read the surface as the fill left it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "kivmotion/render/SpriteDistort.h"
#include "kivmotion/render/Texture.h"
#include "kivmotion/render/internal/BandPool.h"

namespace kivmotion {
namespace internal {

struct SpriteDistortState {
  // One corner of the triangle being filled: surface pixel coordinates and
  // sheet coordinates normalised to 0..1 over the whole sheet.
  struct Vertex {
    float x, y, u, v;
  };
  // Area of the surface touched since Begin; empty is {width, height, 0, 0}.
  struct DirtyRect {
    int left, top, right, bottom;
  };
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

  // The working state of one renderer; it lives as long as the renderer.
  static SpriteDistortState& Of(SpriteDistort& distort) { return *distort.state; }
  static const SpriteDistortState& Of(const SpriteDistort& distort) { return *distort.state; }

  // Fills triangle into the surface; dirtyRect is not touched (the draws
  // extend it first).
  void FillTriangle();
  // Set up the current section of one side of the edge walk; return its
  // height in rows (0 when it has none, and then nothing changes).
  float BeginLeftSection();
  float BeginRightSection();
  // The same for any triangle and walk: FillTriangle writing only the rows
  // firstRow <= y < endRow, each exactly as the whole fill writes it (the
  // walk still starts at the top vertex). Bands of rows can therefore be
  // filled on several threads at once.
  void FillTriangleRows(const Vertex* corners, EdgeWalk& walk, int threshold, int firstRow,
                        int endRow) const;
  static float BeginLeftSection(const Vertex* corners, EdgeWalk& walk);
  static float BeginRightSection(const Vertex* corners, EdgeWalk& walk);
  // With more than one thread, what the open batch has left to do: clears
  // and fills its kept triangles in bands. Anything that reads the surface
  // during a batch calls this first; End does.
  void FinishFill();
  // The current sheet can be sampled: it has pixels and a non-zero size.
  bool SheetHasPixels() const;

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
  EdgeWalk edgeWalk = {};

  // ---- Threads -----------------------------------------------------------------
  // With more than one thread a software batch keeps its triangles, each
  // with the threshold it was drawn at, and its clear, and fills them at End
  // in horizontal bands of the surface, two per thread (taken by whichever
  // thread is free), every band taking the triangles in their order.
  struct KeptTriangle {
    Vertex corners[3];
    uint8_t threshold;
  };
  int threads = 1;         // the setting
  bool poolTried = false;  // started since the setting or Free (not again if it failed)
  BandPool pool;
  std::vector<KeptTriangle> keptTriangles;      // keeps its capacity from batch to batch
  DirtyRect pendingClear = {0, 0, 0, 0};        // rows left x right still to clear; none when empty
  int bandRows[BandPool::kMostBands + 1] = {};  // band b is rows bandRows[b] .. bandRows[b + 1]
  static void FillBand(void* state, int band);

  // ---- Output textures -----------------------------------------------------------
  // On a renderer other than SDL's software one, batches take turns through
  // the output texture and these, so that an upload meets a texture the
  // queued frame still draws from (which makes SDL flush its queue and the
  // driver wait) only every fourth batch. Made by the first End that uploads
  // after Init (so a program that draws no quads has none), of the output
  // texture's size, blend mode and colour.
  static constexpr int kSpareOutputs = 3;
  Texture spareOutputs[kSpareOutputs];
  int outputCount = 1;  // the output texture and the first outputCount - 1 spares
  int nextOutput = 0;   // the one the next software End uploads into
  bool sparesMade = false;

  // ---- Geometry path -----------------------------------------------------------
  SpriteDistort::Path batchPath = SpriteDistort::Path::Software;  // the open (or last) batch's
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
};

inline SpriteDistortState& StateOf(SpriteDistort& distort) {
  return SpriteDistortState::Of(distort);
}
inline const SpriteDistortState& StateOf(const SpriteDistort& distort) {
  return SpriteDistortState::Of(distort);
}

}  // namespace internal
}  // namespace kivmotion
