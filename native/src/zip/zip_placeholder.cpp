// The ZIP archive reader lands with its own change.
