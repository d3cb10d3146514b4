"""The local stand-in for the user's Firebase store: users and chat messages in SQLite."""
import sqlite3
import threading
import time


class LocalFirebase:
    """One SQLite file. Safe to call from any thread: one connection behind a lock."""

    def __init__(self, path):
        self.path = path
        self._lock = threading.Lock()
        self._db = sqlite3.connect(path, check_same_thread=False)
        with self._lock, self._db:
            self._db.executescript(
                """
                CREATE TABLE IF NOT EXISTS users (
                    uid TEXT PRIMARY KEY, display_name TEXT, email TEXT, last_login REAL);
                CREATE TABLE IF NOT EXISTS messages (
                    id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL,
                    role TEXT NOT NULL, text TEXT NOT NULL, created REAL NOT NULL);
                """
            )

    def upsert_user(self, uid, display_name, email):
        with self._lock, self._db:
            self._db.execute(
                "INSERT INTO users (uid, display_name, email, last_login) VALUES (?, ?, ?, ?) "
                "ON CONFLICT(uid) DO UPDATE SET display_name = excluded.display_name, "
                "email = excluded.email, last_login = excluded.last_login",
                (uid, display_name, email, time.time()),
            )

    def add_message(self, uid, role, text):
        with self._lock, self._db:
            self._db.execute(
                "INSERT INTO messages (uid, role, text, created) VALUES (?, ?, ?, ?)",
                (uid, role, text, time.time()),
            )

    def messages(self, uid=None):
        """(uid, role, text) rows in the order they were stored."""
        query = "SELECT uid, role, text FROM messages"
        args = ()
        if uid is not None:
            query += " WHERE uid = ?"
            args = (uid,)
        with self._lock:
            return self._db.execute(query + " ORDER BY id", args).fetchall()

    def users(self):
        with self._lock:
            return self._db.execute("SELECT uid, display_name, email FROM users ORDER BY uid").fetchall()
