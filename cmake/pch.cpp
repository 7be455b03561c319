// Makes a precompiled header holder a target; the header is all it builds.
