// Replaced by the first core source of this module.
