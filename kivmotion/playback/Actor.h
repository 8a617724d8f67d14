// Actor: one character of a game, played from a shared, read-only KivMotion.
//
// Where KivPlayer is the frame-locked player the demo is built on, an Actor
// is what a game drives: an exact clock (any step, seeks, loops that keep
// their leftover time), crossfades between animations, tracks layered over
// one another (a blink over a walk), events at keys, loops and ends, queries
// of where every part is, and a look of its own (position to sub-pixel
// precision, scale, mirror, tint, swapped part pictures) that no other actor
// of the motion shares. Every part is drawn through the renderer's geometry,
// in both forms, so the look applies to all parts alike.
//
// The pose is the player's: for steps that pass at most one key and no loop
// wrap, an actor on track 0 with no crossfade computes the same Final
// records as a KivPlayer, bit for bit.
//
// Many actors may share one motion; an actor never writes it (not even its
// simpleDraw flags). The motion must outlive its actors and must not be
// loaded again while they exist.
#pragma once

#include <SDL.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/playback/Final.h"
#include "kivmotion/render/DrawList.h"

namespace kivmotion {

// How Play starts an animation.
struct PlayOptions {
  // Crossfade length in milliseconds of Update steps: the animation's weight
  // rises linearly from 0 to 1 over it while the one it replaces keeps
  // playing. 0 switches at once.
  float mixMs = 0;
  // 0 is the base; an animation on a higher track poses only the parts it
  // moves and leaves the rest to the tracks below. 0 to Actor::kTracks - 1.
  int track = 0;
  // Factor of the clock, on top of the animation's own speed; below 0 or not
  // finite counts as 0.
  float speed = 1;
};

// What happened on a track during an Update.
struct ActorEvent {
  enum class Kind {
    Start,      // the animation began (time 0)
    Key,        // the clock reached a key (key is its number)
    Loop,       // a looping animation wrapped (time is its length)
    End,        // a play-once animation reached its last key and now holds it
    Interrupt,  // Play or Stop replaced the animation before it ended
  };
  Kind kind;
  int track;
  std::string_view animation;  // its name, without the sheet prefix; lives as long as the motion
  int key;                     // the key number for Key, -1 for the other kinds
  float time;                  // milliseconds of the animation's own clock when it happened
};

// The look of one actor, read by Draw and by the pose queries when they run.
struct DrawOptions {
  Vector2 position;   // where character space (0, 0) lands, pixels of the target (sub-pixel)
  float scale = 1;    // about the origin, on top of the load scale
  bool flip = false;  // mirrored horizontally about the origin
  // Multiplies every part's colour and opacity.
  SDL_Color tint = {255, 255, 255, 255};
};

// Where one part is, in pixels of the render target with the actor's
// DrawOptions applied, the same for both drawing forms.
struct PartPose {
  Vector2 pivot;   // the part's pivot
  float rotation;  // radians, clockwise on screen (negated when flipped)
  Vector2 scale;   // the key's scale times DrawOptions::scale
  // The picture's corners top-left, top-right, bottom-right, bottom-left as
  // they land (a mirrored part has them mirrored).
  std::array<Vector2, 4> corners;
  float alpha;  // opacity 0 to 1, the tint's alpha included
  bool shown;   // drawn now; false leaves the other fields 0
  int order;    // its place in the drawing sequence, 0 at the back; -1 when not shown
};

class Actor {
 public:
  // Tracks 0 to kTracks - 1.
  static constexpr int kTracks = 4;

  // Plays the animations named sheetName + name in the motion's dictionary.
  // The motion is not owned and is only read; it must outlive the actor.
  Actor(const KivMotion& motion, std::string sheetName);

  // Starts the animation on options.track from time 0 (also when it already
  // plays there). False, with one line logged and nothing changed, for a name
  // this sheet does not have, an animation with no keys or a track out of
  // range. An animation of another rig section than the one it replaces
  // switches at once, whatever mixMs says. Cutting a crossfade short on
  // track 0 fades out the pose it shows at that moment, held still.
  bool Play(std::string_view name, const PlayOptions& options = {});
  // Stops the track, fading its pose out over mixMs (to the tracks below, or
  // to nothing on track 0). A track out of range is ignored.
  void Stop(int track, float mixMs = 0);

  // Advances every track by its speed x the animation's speed x ms and every
  // crossfade by ms, delivers the events to the listener, and poses. Any
  // number of keys and loops may pass in one step; a negative or non-finite
  // step counts as 0. Allocates nothing.
  void Update(float ms);
  // Puts a track's clock at ms (wrapped for a loop, held at the end for a
  // play-once animation) and poses, with no events.
  void Seek(float ms, int track = 0);

  // The track's clock in milliseconds of the animation: 0 to Length(), below
  // Length() for a loop. 0 for a track with nothing playing.
  float Time(int track = 0) const;
  // The last key's time, milliseconds; 0 with nothing playing.
  float Length(int track = 0) const;
  // A play-once animation that has reached its last key and holds it.
  bool Finished(int track = 0) const;
  // An animation plays on the track (finished or not); false after Stop.
  bool Playing(int track = 0) const;

  // Receives the events of every later Update in the order they happen
  // within its step, across tracks (at one moment, the lower track's first).
  // The listener may call Play, Stop and Seek; an animation it starts begins
  // at the next Update. A SetListener from the listener takes over after
  // this Update's events. Empty: no events, and no cost for finding them.
  void SetListener(std::function<void(const ActorEvent&)> listener);

  // The pose of the part of that name (in the actor's rig), after the last
  // Update or Seek; shown false when it is not drawn now. Nothing for a name
  // the rig does not have.
  std::optional<PartPose> Part(std::string_view partName) const;
  // The rectangle holding every shown part's corners; empty (all 0) when
  // nothing is shown.
  SDL_FRect Bounds() const;
  // The topmost shown part whose quad holds the point (pixels of the
  // target): its index in the motion's parts; -1 for none.
  int PartAt(Vector2 point) const;

  // Draws this actor's part partName from sheetRect (sheet pixels) in place
  // of its own picture; the part keeps its size and place. False for a name
  // the rig does not have.
  bool SetPartImage(std::string_view partName, SDL_Rect sheetRect);
  // Back to the part's own picture.
  bool ResetPartImage(std::string_view partName);

  // Appends the pose as triangles for SDL_RenderGeometry with SheetTexture():
  // per shown part, back to front, four vertices (its corners, in pixels of
  // the target with the options applied; texture coordinates 0 to 1 over the
  // sheet; colour the tint with the part's opacity) and six indices (corners
  // 0 1 2 and 0 2 3), the indices counted from the vertices already there.
  // Allocates only when the buffers must grow, so buffers kept from frame to
  // frame make it free of allocations. Parts whose corners are not finite or
  // lie more than 2^24 pixels out are left out.
  void AppendGeometry(std::vector<SDL_Vertex>& vertices, std::vector<int>& indices) const;
  // The motion's sheet texture, which AppendGeometry's coordinates refer to.
  SDL_Texture* SheetTexture() const;
  // Draws the pose onto the renderer's current target: AppendGeometry into
  // buffers of the actor's own and one SDL_RenderGeometry call, blended, with
  // the sheet texture's colour and alpha modulation put aside for the call.
  // Allocates nothing once the buffers have grown to the actor's size.
  void Draw();
  // Adds the pose to a list instead (AppendGeometry with SheetTexture(),
  // blended), so that many actors on one sheet reach the target in one call
  // at the list's Submit; the pixels are those of Draw() in the same order.
  // Nothing is added while the sheet has no texture.
  void Draw(DrawList& list) const;

  // The pose of every slot as KivPlayer's Final records, unmirrored and in
  // character space, for code that draws poses itself. Size: the motion's
  // max_rig_parts + 1; the first SlotCount() are posed.
  const std::vector<Final>& Finals() const { return finals; }
  int SlotCount() const { return slotCount; }

  const KivMotion& Motion() const { return *motion; }
  const std::string& SheetName() const { return sheetName; }

  DrawOptions options;

 private:
  // One animation playing on a track: its clock and where its keys are.
  struct Layer {
    int animation = -1;                // index in the motion's animations; -1: none
    float time = 0;                    // milliseconds of the animation's clock
    float speed = 1;                   // PlayOptions::speed
    bool finished = false;             // a play-once animation holds its last key
    bool started = false;              // its Start event has been delivered
    int nextKey = 0;                   // events: the next key the clock will reach
    int keyHint = 1;                   // the second key of the last pair found
    std::vector<unsigned char> moves;  // per slot: the animation moves it (tracks above 0)
  };
  struct Track {
    Layer in;              // the animation playing (or none)
    Layer out;             // the one fading out during a crossfade (or none)
    float mixMs = 0;       // crossfade length
    float mixElapsed = 0;  // crossfade time passed
    bool mixing = false;   // out is fading
    // Track 0 only: out is the still pose of a crossfade that a Play or Stop
    // cut short (out.animation names its rig), so that nothing jumps.
    bool frozen = false;
    int serial = 0;  // counts the changes Play, Stop and Seek make
    // An Interrupt waiting for the next Update.
    bool interruptPending = false;
    int interruptedAnimation = -1;
    float interruptedTime = 0;
  };
  int FindAnimation(std::string_view name) const;
  int FindPart(std::string_view partName) const;
  // Where one Update's step of a track stands while its events go out.
  struct TrackStep {
    int serial;     // the track's serial when the step began
    float before;   // the clock before the step
    float reached;  // the clock after it, before a loop wraps
    float rate;     // clock milliseconds per step millisecond
    bool events;    // the step may still have keys, loops or an end to tell
    int loops;      // loops told so far
    float target;   // the clock still to be told of, in the current loop
  };
  void Advance(Track& track, float ms, TrackStep& step);
  // Keeps track 0's pose as it stands in frozenPoses.
  void FreezeBase();
  bool PeekEvent(const Track& track, const TrackStep& step, ActorEvent& event, double& when) const;
  void PassEvent(Track& track, TrackStep& step, const ActorEvent& event);
  void Pose();
  // The character-space corners of slot's pose, unmirrored.
  void CharacterCorners(int slot, Vector2 corners[4]) const;
  void TargetCorners(int slot, Vector2 corners[4]) const;
  Vector2 ToTarget(Vector2 p) const;

  const KivMotion* motion;
  std::string sheetName;
  // This sheet's animations in use: name (without the prefix) and number,
  // sorted by name.
  std::vector<std::pair<std::string, int>> names;
  int sectionFirst = 0;  // the rig's parts, for names of parts
  int sectionEnd = 0;
  std::array<Track, kTracks> tracks;
  std::function<void(const ActorEvent&)> listener;
  bool delivering = false;  // Update is calling the listener
  // A listener given by the listener itself, for after this Update.
  std::function<void(const ActorEvent&)> nextListener;
  bool listenerWaiting = false;

  std::vector<Final> finals;
  std::vector<Vector2> pivots;  // per quad slot, character space, unmirrored
  // Track 0's still pose while frozen, a record per slot.
  std::vector<unsigned char> frozenPoses;
  int slotCount = 0;
  // This actor's pictures of parts, by part; empty until SetPartImage.
  std::vector<SDL_Rect> partRects;

  std::vector<SDL_Vertex> drawVertices;
  std::vector<int> drawIndices;
};

}  // namespace kivmotion
