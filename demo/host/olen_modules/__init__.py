"""The host package: the face check and the login module, as the start-up looks for them."""
