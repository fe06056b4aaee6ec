// The page controller arrives with its own change.
