// Keeps the game object library non-empty while its folders fill up.
