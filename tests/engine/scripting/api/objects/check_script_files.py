#!/usr/bin/env python3
"""Reads files that script File objects write, with readers of their own.

  check_script_files.py modules
      exits 0 when the modules the other commands need can be imported
  check_script_files.py decrypt FILE KEY
      prints the deciphered bytes of an encrypted object file in hex
  check_script_files.py wave FILE
      prints "channels frames bits" of a WAV file, then its samples
"""
import sys


def blowfish():
    try:
        from Cryptodome.Cipher import Blowfish  # Debian's name
    except ImportError:
        from Crypto.Cipher import Blowfish
    return Blowfish


TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def memory_block_bytes(text):
    """The byte count, a ".", then 6-bit groups from the lowest bit of the first byte up."""
    count, groups = text.strip().split(".", 1)
    count = int(count)
    bits = 0
    for i, c in enumerate(groups):
        bits |= TABLE.index(c) << (6 * i)
    return count, bits.to_bytes((len(groups) * 6 + 7) // 8, "little")[:count]


def swap_words(data):
    """The cipher reads each 32-bit word little-endian; the library big-endian."""
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def decrypt(path, key):
    text = open(path, "rb").read().decode("ascii")
    count, data = memory_block_bytes(text)
    if count != len(data) or count % 8:
        sys.exit("byte count %d does not give whole blocks (%d bytes)" % (count, len(data)))
    key = key.encode("utf-8")[:min(len(key), 72)]
    # the key is used cyclically: a short key repeated is the same key
    while len(key) < 4:
        key += key
    cipher = blowfish().new(key, blowfish().MODE_ECB)
    print(swap_words(cipher.decrypt(swap_words(data))).hex())


def read_wave(path):
    import wave as wavemodule
    with wavemodule.open(path, "rb") as w:
        print(w.getnchannels(), w.getnframes(), w.getsampwidth() * 8)
        frames = w.readframes(w.getnframes())
        width = w.getsampwidth()
        samples = [int.from_bytes(frames[i:i + width], "little", signed=True) for i in range(0, len(frames), width)]
        print(" ".join(str(s) for s in samples))


def main():
    command = sys.argv[1]
    if command == "modules":
        blowfish()
        import wave  # noqa: F401
    elif command == "decrypt":
        decrypt(sys.argv[2], sys.argv[3])
    elif command == "wave":
        read_wave(sys.argv[2])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
