// Implemented in the loader work.
