-- Run by the player each time it makes its Lua state, before the main script.
GAME_NAME = "window sample"
