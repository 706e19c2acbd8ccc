// The hosted program has no start-up of its own: the driver's main is the entry.
