// Titling programs started by upload runs.
