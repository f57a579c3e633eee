// Upload runs.
