"""A greeting answered by name: the smallest chat command, an example for features."""
from demo_host import registry

_GREETINGS = ("namaste", "hello", "hi", "hey")


@registry.chat_command(order=90)
def greet(text, chat):
    words = text.lower().split()
    if not words or words[0].strip("!,.") not in _GREETINGS:
        return False
    name = chat.user_name or "dost"
    chat.reply(f"🙏 Namaste {name}! kiru yahan hai, bolo kya karna hai?")
    return True
