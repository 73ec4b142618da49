"""slotduel's game engine from Python, through the C interface of the shared
library (ctypes, nothing to compile).

    import slotduel
    game = slotduel.Game()
    trial = game.copy()
    trial.apply(1, "dec", 0)          # kind 1: card dec applied to slot 0
    print(trial.vitality(1, 255), trial.printed_field(0, 0), trial.verdict())

The library is found by the SLOTDUEL_LIBRARY variable (a path to
libslotduel.so), or else by the system's usual search.
"""
import ctypes
import ctypes.util
import os

_lib = ctypes.CDLL(os.environ.get("SLOTDUEL_LIBRARY") or ctypes.util.find_library("slotduel") or "libslotduel.so")
_game = ctypes.c_void_p
_int_out = ctypes.POINTER(ctypes.c_int)
for name, result, args in [
    ("slotduel_new", _game, []),
    ("slotduel_copy", _game, [_game]),
    ("slotduel_free", None, [_game]),
    ("slotduel_card_number", ctypes.c_int, [ctypes.c_char_p]),
    ("slotduel_apply", ctypes.c_int, [_game, ctypes.c_int, ctypes.c_int, ctypes.c_int]),
    ("slotduel_failure", ctypes.c_char_p, [_game]),
    ("slotduel_status_text", ctypes.c_char_p, [ctypes.c_int]),
    ("slotduel_player_on_move", ctypes.c_int, [_game]),
    ("slotduel_turn", ctypes.c_int, [_game]),
    ("slotduel_vitality", ctypes.c_int, [_game, ctypes.c_int, ctypes.c_int, _int_out]),
    ("slotduel_printed_field", ctypes.c_int,
     [_game, ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]),
    ("slotduel_verdict", ctypes.c_int, [_game, _int_out, _int_out, _int_out, _int_out, _int_out]),
]:
    function = getattr(_lib, name)
    function.restype, function.argtypes = result, args

# What the C interface's return codes mean.
_ERRORS = {-1: ValueError, -2: RuntimeError, -3: MemoryError, -4: RuntimeError}
STANDINGS = ("on", "no live slot", "more live slots", "draw")


def _check(status):
    if status < 0:
        raise _ERRORS[status]("slotduel: %s" % _lib.slotduel_status_text(status).decode())
    return status


def card_number(name):
    """The number of the card with exactly this name; ValueError if none."""
    number = _lib.slotduel_card_number(name.encode())
    if number < 0:
        raise ValueError("unknown card: %s" % name)
    return number


class Game:
    """A game at the start of a match, or a cheap copy of one (copy()). A game
    and its copies belong to one thread."""

    def __init__(self, _handle=None):
        self._handle = _handle or _lib.slotduel_new()
        if not self._handle:
            raise MemoryError("slotduel: no game")

    def __del__(self):
        if getattr(self, "_handle", None):
            _lib.slotduel_free(self._handle)

    def copy(self):
        handle = _lib.slotduel_copy(self._handle)
        if not handle:
            raise MemoryError("slotduel: no copy")
        return Game(handle)

    def apply(self, kind, card, slot):
        """Plays the turn of the player on move (zombie phase, then the move;
        card by name or number). True when the move's evaluation failed
        (failure() says why)."""
        if isinstance(card, str):
            card = card_number(card)
        return _check(_lib.slotduel_apply(self._handle, kind, card, slot)) == 1

    def failure(self):
        """Why the last move played failed ("Native.Error", ...), or "" when it
        did not."""
        return _lib.slotduel_failure(self._handle).decode()

    def player_on_move(self):
        return _check(_lib.slotduel_player_on_move(self._handle))

    def turn(self):
        return _check(_lib.slotduel_turn(self._handle))

    def vitality(self, player, slot):
        value = ctypes.c_int()
        _check(_lib.slotduel_vitality(self._handle, player, slot, ctypes.byref(value)))
        return value.value

    def printed_field(self, player, slot):
        length = ctypes.c_size_t()
        buffer = ctypes.create_string_buffer(256)
        _check(_lib.slotduel_printed_field(self._handle, player, slot, buffer, len(buffer), ctypes.byref(length)))
        if length.value >= len(buffer):
            buffer = ctypes.create_string_buffer(length.value + 1)
            _check(_lib.slotduel_printed_field(self._handle, player, slot, buffer, len(buffer), None))
        return buffer.value.decode()

    def verdict(self):
        """(standing, winner, live slots of player 0, of player 1, turn), the
        standing one of STANDINGS and the winner -1 when there is none."""
        values = [ctypes.c_int() for _ in range(5)]
        _check(_lib.slotduel_verdict(self._handle, *[ctypes.byref(v) for v in values]))
        standing, winner, live0, live1, turn = (v.value for v in values)
        return STANDINGS[standing], winner, live0, live1, turn
