// Keeps the library non-empty until the recognition units arrive.
