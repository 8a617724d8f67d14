#pragma once

#include <SDL.h>

namespace kivmotion {
namespace internal {

// What a texture's texels are multiplied by, and how they blend, as SDL holds
// them: read by draws that stand in for a copy of the texture or put its
// modulation aside for a while.
struct TextureModulation {
  SDL_Color colour = {255, 255, 255, 255};
  SDL_BlendMode blending = SDL_BLENDMODE_BLEND;
};

inline TextureModulation ModulationOf(SDL_Texture* texture) {
  TextureModulation modulation;
  SDL_GetTextureColorMod(texture, &modulation.colour.r, &modulation.colour.g, &modulation.colour.b);
  SDL_GetTextureAlphaMod(texture, &modulation.colour.a);
  SDL_GetTextureBlendMode(texture, &modulation.blending);
  return modulation;
}

inline void SetModulation(SDL_Texture* texture, const TextureModulation& modulation) {
  SDL_SetTextureColorMod(texture, modulation.colour.r, modulation.colour.g, modulation.colour.b);
  SDL_SetTextureAlphaMod(texture, modulation.colour.a);
  SDL_SetTextureBlendMode(texture, modulation.blending);
}

}  // namespace internal
}  // namespace kivmotion
