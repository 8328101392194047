#!/usr/bin/env python3
"""Reads a MIDI file saved by the MIDI player object with mido.

Runs the saving case of the test program given as the argument with
OV_MIDI_PLAYER_EXPORT set to a temporary folder, then checks with mido that
the saved file has 960 ticks per quarter and the notes the case expects
(number, velocity, on tick, off tick). Exits 77 (skipped) only when mido is
missing.
"""
import json
import os
import subprocess
import sys
import tempfile

SKIPPED = 77
CASE = "MidiPlayerObjectFiles.SaveAsMidiFileWritesTheTrackAt960TicksPerQuarter"


def notes_of(track):
    """(number, velocity, on tick, off tick) of each note, in order of their starts."""
    now = 0
    held = {}
    notes = []

    for message in track:
        now += message.time

        if message.type == "note_on" and message.velocity > 0:
            held.setdefault((message.channel, message.note), []).append((now, message.velocity, len(notes)))
            notes.append(None)
        elif message.type in ("note_off", "note_on"):
            starts = held.get((message.channel, message.note))

            if starts:
                on, velocity, index = starts.pop(0)
                notes[index] = [message.note, velocity, on, now]

    return [n for n in notes if n is not None]


def main():
    if len(sys.argv) != 2:
        print("usage: check_saved_midi.py TEST_PROGRAM")
        return 2

    try:
        import mido
    except ImportError:
        print("SKIPPED: python3 has no mido (Debian: python3-mido)")
        return SKIPPED

    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, OV_MIDI_PLAYER_EXPORT=folder)
        run = subprocess.run([sys.argv[1], "--gtest_filter=" + CASE], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)

        if run.returncode != 0:
            print(run.stdout)
            print("FAILED: the saving case failed")
            return 1

        saved = os.path.join(folder, "saved.mid")

        if not os.path.exists(saved):
            print(run.stdout)
            print("FAILED: the saving case exported no file")
            return 1

        with open(os.path.join(folder, "expected.json")) as f:
            expected = json.load(f)

        midi = mido.MidiFile(saved)
        problems = []

        if midi.ticks_per_beat != 960:
            problems.append("ticks per quarter %d, not 960" % midi.ticks_per_beat)

        if len(midi.tracks) != 1:
            problems.append("%d tracks, not 1" % len(midi.tracks))
        else:
            read = notes_of(midi.tracks[0])

            if read != expected:
                problems.append("notes %s, expected %s" % (read, expected))

        for p in problems:
            print("FAILED: " + p)

        if problems:
            return 1

        print("mido read %d notes at 960 ticks per quarter" % len(expected))
        return 0


if __name__ == "__main__":
    sys.exit(main())
