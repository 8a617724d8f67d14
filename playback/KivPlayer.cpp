// Implemented in the playback work.
