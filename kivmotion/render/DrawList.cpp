#include "kivmotion/render/DrawList.h"

#include <climits>

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/internal/LogMessage.h"
#include "kivmotion/render/internal/TextureModulation.h"

namespace kivmotion {

void DrawList::Use(SDL_Texture* texture, SDL_BlendMode blending) {
  if (!runs.empty() && runs.back().texture == texture && runs.back().blending == blending) {
    return;
  }
  if (!runs.empty() && runs.back().firstIndex == indices.size()) {
    // The last run got no triangles: this one takes its place.
    runs.back() = {texture, blending, indices.size()};
    if (runs.size() > 1 && runs[runs.size() - 2].texture == texture &&
        runs[runs.size() - 2].blending == blending) {
      runs.pop_back();
    }
    return;
  }
  runs.push_back({texture, blending, indices.size()});
}

void DrawList::Add(SDL_Texture* texture, SDL_BlendMode blending, const SDL_Vertex* added,
                   int vertexCount, const int* addedIndices, int indexCount) {
  if (vertexCount <= 0 || indexCount <= 0 || added == nullptr || addedIndices == nullptr) {
    return;
  }
  Use(texture, blending);
  const int first = static_cast<int>(vertices.size());
  vertices.insert(vertices.end(), added, added + vertexCount);
  for (int i = 0; i < indexCount; ++i) {
    indices.push_back(first + addedIndices[i]);
  }
}

void DrawList::Clear() {
  vertices.clear();
  indices.clear();
  runs.clear();
}

void DrawList::Submit() {
  calls = 0;
  // SDL takes the counts as ints.
  if (renderer == nullptr || vertices.size() > static_cast<size_t>(INT_MAX) ||
      indices.size() > static_cast<size_t>(INT_MAX)) {
    Clear();
    return;
  }
  for (size_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    const size_t end = r + 1 < runs.size() ? runs[r + 1].firstIndex : indices.size();
    if (end <= run.firstIndex) {
      continue;
    }
    SDL_Texture* texture = run.texture;
    // Characters drawn as rectangles leave their opacity on the sheet; the
    // list's vertices carry their own colour, so the sheet's is put aside.
    internal::TextureModulation aside;
    if (texture == nullptr) {
      // Plain coloured triangles blend by the renderer's draw mode.
      SDL_GetRenderDrawBlendMode(renderer, &aside.blending);
      SDL_SetRenderDrawBlendMode(renderer, run.blending);
    } else {
      aside = internal::ModulationOf(texture);
      internal::TextureModulation plain;
      plain.blending = run.blending;
      internal::SetModulation(texture, plain);
    }
    // Every vertex is passed and the run's indices pick its own: SDL reads
    // only the vertices that are indexed.
    if (SDL_RenderGeometry(renderer, texture, vertices.data(), static_cast<int>(vertices.size()),
                           indices.data() + run.firstIndex,
                           static_cast<int>(end - run.firstIndex)) != 0) {
      Log(LogLevel::Error, LogCategory::Render, "Unable to draw a list! SDL Error: %s\n",
          SDL_GetError());
    }
    ++calls;
    if (texture == nullptr) {
      SDL_SetRenderDrawBlendMode(renderer, aside.blending);
    } else {
      internal::SetModulation(texture, aside);
    }
  }
  Clear();
}

}  // namespace kivmotion
