"""Song requests: "tum hi ho gaana chalao" typed into the chat runs kiru_spotify.play on a
thread of its own against the simulated Windows desktop (sim/), and its reply appears in
the chat. A small window shows the simulated Spotify's search page and what plays."""
import threading

import kiru_spotify
import sim
from demo_host import config, registry
from demo_host.spotify_view import BEHAVIOURS, SpotifyView

# Words that make a chat message a song request.
_ASKING_FOR_MUSIC = {"gaana", "gana", "gaane", "song", "chalao", "bajao", "sunao", "play", "spotify"}

# The simulated desktop runs on the real clock here: the user watches the page fill.
desktop = sim.Desktop(sim.WallClock())
spotify = sim.SpotifyApp(desktop)
sim.add_other_windows(desktop)
desktop.install()


def _is_song_request(text):
    return bool(_ASKING_FOR_MUSIC & {word.strip("!,.?").lower() for word in text.split()})


@registry.chat_command(order=40)
def request_song(text, chat):
    if not _is_song_request(text):
        return False

    def work():
        chat.reply(kiru_spotify.play(text)["message"])

    threading.Thread(target=work, name="song request", daemon=True).start()
    return True


@registry.window_extension(order=40)
def show_spotify(window):
    view = SpotifyView(spotify)
    geometry = window.frameGeometry()
    view.move(geometry.right() + 12, geometry.top())
    view.show()
    window.spotify_view = view
    window.sig_closing.connect(view.close)


# (request, behaviour, how the reply begins, what it names): the ad's reply and the one for
# a page that never filled both begin with the warning sign.
SONGS = [("tum hi ho gaana chalao", "normally", "▶️", "Tum Hi Ho"),
         ("kesariya gaana bajao", "an ad plays instead", "⚠️", "'Kesariya' ka Play dabaya")]


@registry.scripted_step(40, "song requests")
def song_requests(session):
    view = session.main_window.spotify_view
    for text, behaviour, sign, named in SONGS:
        view.behaviour.setCurrentIndex([label for label, _ in BEHAVIOURS].index(behaviour))
        before = len(session.chat_lines())
        session.send(text)
        session.wait_until(lambda: len(session.chat_lines()) >= before + 2, timeout=45,
                           what=f"the reply to {text!r}")
        role, answer = session.chat_lines()[-1]
        session.log(f"song request {text!r} (simulated Spotify: {behaviour}): {answer}")
        if not answer.startswith(sign) or named not in answer:
            raise AssertionError(f"expected a reply beginning {sign!r} naming {named!r}, got {answer!r}")
        session.screenshot("spotify_" + text.split()[0], view)
    view.behaviour.setCurrentIndex(0)
