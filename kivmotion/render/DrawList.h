// DrawList: the triangles of many characters collected in draw order and
// sent to the renderer with one SDL_RenderGeometry call per run of the same
// texture and blend mode.
//
// Every SDL call has a cost of its own before anything is drawn; a crowd of
// a thousand characters drawn one call per part spends more time in those
// calls than in the pixels. A list keeps one vertex and one index buffer for
// all that is added between two Submit calls, so a crowd on one sheet is one
// call. Triangles keep their order, within a call as between calls, so what
// reaches the target is what drawing each character in turn gives.
//
// The buffers keep their capacity from one Submit to the next: once they
// have grown to a frame's size, a frame allocates nothing. Not thread-safe;
// one list serves any number of characters on the thread that owns the
// renderer.
#pragma once

#include <SDL.h>

#include <vector>

namespace kivmotion {

class DrawList {
 public:
  // Starts or continues a run: the triangles appended next are drawn from
  // texture (not owned; must live until Submit) with blending. A run on the
  // same texture and blend mode as the last one goes on in the same call.
  void Use(SDL_Texture* texture, SDL_BlendMode blending = SDL_BLENDMODE_BLEND);
  // The buffers to append to after Use: vertices in pixels of the target
  // with texture coordinates 0 to 1 over the texture; three indices per
  // triangle, counted from the start of Vertices() (so an appender adds
  // Vertices().size() before its own to each of its indices).
  std::vector<SDL_Vertex>& Vertices() { return vertices; }
  std::vector<int>& Indices() { return indices; }
  // Appends triangles given with indices counted from their own first vertex.
  void Add(SDL_Texture* texture, SDL_BlendMode blending, const SDL_Vertex* vertices,
           int vertexCount, const int* indices, int indexCount);

  // Draws what was added onto the renderer's current target, each run with
  // its texture's colour and alpha modulation set aside (the vertices carry
  // the colour) and its blend mode, then empties the list. Runs with no
  // triangles make no call.
  void Submit();
  // Forgets what was added without drawing it.
  void Clear();

  // SDL_RenderGeometry calls the last Submit made.
  int Calls() const { return calls; }
  // Triangles added since the last Submit or Clear.
  int Triangles() const { return static_cast<int>(indices.size() / 3); }

 private:
  struct Run {
    SDL_Texture* texture;
    SDL_BlendMode blending;
    size_t firstIndex;  // where its indices start; it ends where the next starts
  };
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
  std::vector<Run> runs;
  int calls = 0;
};

}  // namespace kivmotion
