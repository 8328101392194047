#!/usr/bin/env python3
"""Retrains the four zstd dictionaries in this folder.

Generates a varied training set for each kind of data the engine compresses
(module-tree presets, scripts and external-file trees, sample maps, user
presets) in the byte form the compressor sees: value trees in the framework's
binary stream format, texts as UTF-8 with a closing zero byte. Then runs the
trainer tool (test-tools/dictionary-trainer) over each set.

    python3 content/dictionaries/train.py --trainer BUILD/test-tools/dictionary-trainer/ov_dictionary_trainer

The generator is seeded, so the same trainer gives the same dictionaries.
"""

import argparse
import os
import random
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# name: (dictionary capacity in bytes, number of samples)
DICTIONARIES = {
    "preset": (14225, 600),
    "javascript": (70059, 900),
    "samplemap": (112642, 700),
    "userpreset": (112642, 1600),
}


# --- value-tree stream format ------------------------------------------------

def compressed_int(value):
    magnitude = abs(value)
    body = b""
    while magnitude > 0:
        body += bytes([magnitude & 0xFF])
        magnitude >>= 8
    return bytes([len(body) | (0x80 if value < 0 else 0)]) + body


def text(value):
    return value.encode("utf-8") + b"\0"


def var(value):
    if isinstance(value, bool):
        return compressed_int(1) + bytes([2 if value else 3])
    if isinstance(value, int):
        return compressed_int(5) + bytes([1]) + struct.pack("<i", value)
    if isinstance(value, float):
        return compressed_int(9) + bytes([4]) + struct.pack("<d", value)
    data = text(value)
    return compressed_int(len(data) + 1) + bytes([5]) + data


class Tree:
    def __init__(self, type_name, props=None, children=None):
        self.type_name = type_name
        self.props = props or []
        self.children = children or []

    def encode(self):
        out = text(self.type_name) + compressed_int(len(self.props))
        for name, value in self.props:
            out += text(name) + var(value)
        out += compressed_int(len(self.children))
        for child in self.children:
            out += child.encode()
        return out


# --- module-tree presets -----------------------------------------------------

SOUND_GENERATORS = ["SineSynth", "StreamingSampler", "WaveSynth", "WavetableSynth", "SynthChain", "SynthGroup"]
MODULATORS = ["SimpleEnvelope", "TableEnvelope", "Velocity", "Constant", "LFO", "MacroModulationSource",
              "KeyNumber", "PitchWheel", "ControlNumber", "Random", "TimeVariant", "GlobalModulatorContainer"]
EFFECTS = ["SimpleGain", "SimpleReverb", "Delay", "Chorus", "Saturator", "PolyshapeFX", "Dynamics", "Limiter",
           "Degrade", "StereoFX", "HarmonicFilter", "Analyser", "SlotFX", "RouteFX", "SendFX"]
MIDI = ["Transposer", "MidiMuter", "Arpeggiator", "MidiMetronome", "ScriptProcessor"]
WORDS = ["Piano", "Soft", "Hard", "Body", "Hammer", "Release", "Pedal", "Room", "Close", "Far", "Bright", "Warm",
         "Felt", "Upright", "Grand", "Bass", "Treble", "Key", "Noise", "Layer", "Stage", "Air", "Wide", "Mono"]


def name(rng, suffix=""):
    return rng.choice(WORDS) + rng.choice(WORDS) + suffix + (str(rng.randint(1, 9)) if rng.random() < 0.5 else "")


def number(rng):
    choice = rng.random()
    if choice < 0.3:
        return rng.randint(0, 127)
    if choice < 0.6:
        return round(rng.uniform(-100.0, 100.0), rng.randint(0, 3))
    if choice < 0.8:
        return rng.choice([0.0, 1.0, 0.5, -12.0, 1000.0, 20000.0, 20.0])
    return rng.random()


def editor_states(rng):
    return Tree("EditorStates", [("BodyShown", rng.choice([True, False])), ("Visible", rng.choice([True, False])),
                                 ("Solo", False), ("Folded", rng.choice([True, False]))])


def routing(rng, channels):
    props = [("NumSourceChannels", channels)]
    for channel in range(channels):
        props += [("Channel" + str(channel), channel), ("Send" + str(channel), -1)]
    return Tree("RoutingMatrix", props)


def processor(rng, kind, depth):
    props = [("Type", kind), ("ID", name(rng)), ("Bypassed", rng.random() < 0.1)]
    if kind in SOUND_GENERATORS:
        props += [("Gain", number(rng)), ("Balance", number(rng)), ("VoiceLimit", rng.choice([64, 128, 256])),
                  ("KillFadeTime", 20.0), ("IconColour", "0")]
    elif kind in MODULATORS:
        props += [("Intensity", number(rng)), ("Attack", number(rng)), ("Release", number(rng))]
    else:
        props += [("Gain", number(rng)), ("Mix", number(rng)), ("Time", number(rng)), ("Feedback", number(rng))]
    if kind == "StreamingSampler":
        props += [("PreloadSize", 8192), ("BufferSize", 4096), ("SampleMapID", "{PROJECT_FOLDER}" + name(rng) + ".xml"),
                  ("RRGroupAmount", rng.randint(1, 4)), ("CrossfadeGroups", False)]
    if kind == "TableEnvelope" or rng.random() < 0.1:
        props.append(("TableData", "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.") for _ in range(rng.randint(20, 60))) + "..."))
    children = [editor_states(rng)]
    chains = []
    if depth < 4:
        for chain_name, pool, count in (("MidiProcessor", MIDI, 2), ("GainModulation", MODULATORS, 3),
                                        ("PitchModulation", MODULATORS, 2), ("FX", EFFECTS, 4)):
            members = [processor(rng, rng.choice(pool), depth + 1) for _ in range(rng.randint(0, count))]
            chains.append(Tree("Processor", [("Type", chain_name.replace("Modulation", "ModulatorChain")), ("ID", chain_name),
                                             ("Bypassed", False), ("Intensity", 1.0)],
                               [editor_states(rng), Tree("ChildProcessors", [], members)]))
        if kind in ("SynthChain", "SynthGroup"):
            chains += [processor(rng, rng.choice(SOUND_GENERATORS[:4]), depth + 1) for _ in range(rng.randint(1, 3))]
    children.append(Tree("ChildProcessors", [], chains))
    if kind in SOUND_GENERATORS:
        children.append(routing(rng, rng.choice([2, 2, 4])))
    return Tree("Processor", props, children)


def preset_sample(rng):
    root = processor(rng, "SynthChain", 1)
    root.props += [("packageName", ""), ("BuildVersion", rng.randint(600, 700))]
    return root.encode()


# --- scripts -----------------------------------------------------------------

def script_text(rng):
    lines = ['Content.makeFrontInterface(%d, %d);' % (rng.choice([600, 800, 1000]), rng.choice([400, 500, 600])), ""]
    for _ in range(rng.randint(1, 4)):
        module = name(rng)
        lines.append('const var %s = Synth.get%s("%s");' % (module, rng.choice(["Modulator", "Effect", "ChildSynth", "MidiProcessor", "Sampler"]), module))
    for index in range(rng.randint(2, 10)):
        component = name(rng, rng.choice(["Knob", "Button", "Slider", "Label", "Panel", "ComboBox"]))
        kind = rng.choice(["Knob", "Button", "Label", "Panel", "ComboBox", "Slider"])
        lines += ['const var %s = Content.add%s("%s", %d, %d);' % (component, kind, component, rng.randint(0, 600), rng.randint(0, 400)),
                  '%s.set("text", "%s");' % (component, rng.choice(WORDS)),
                  '%s.setControlCallback(on%sControl);' % (component, component), "",
                  'inline function on%sControl(component, value)' % component, "{",
                  '    %s.setAttribute(%s.%s, value);' % (rng.choice(WORDS), rng.choice(WORDS), rng.choice(["Gain", "Attack", "Release", "Mix"])),
                  '    Console.print("%s: " + value);' % component if rng.random() < 0.3 else '    local v = value * %s;' % number(rng),
                  "};", ""]
    if rng.random() < 0.6:
        lines += ["namespace %s" % rng.choice(WORDS), "{", "    reg counter = 0;",
                  "    const var values = [%s];" % ", ".join(str(number(rng)) for _ in range(rng.randint(2, 8))),
                  "    inline function next()", "    {", "        counter = (counter + 1) % values.length;",
                  "        return values[counter];", "    }", "}", ""]
    for callback in ["onNoteOn", "onNoteOff", "onController", "onTimer"]:
        lines += ["function %s()" % callback, "{"]
        if callback == "onNoteOn":
            lines += ["    local n = Message.getNoteNumber();", "    local v = Message.getVelocity();",
                      "    if (n > %d) Message.ignoreEvent(true);" % rng.randint(20, 108)]
        elif callback == "onController":
            lines += ["    if (Message.getControllerNumber() == %d)" % rng.choice([1, 7, 11, 64]), "        Message.ignoreEvent(true);"]
        elif callback == "onTimer":
            lines += ["    Engine.getUptime();"]
        lines += ["}", ""]
    lines += ["function onControl(number, value)", "{", "    ", "}"]
    return "\n".join(lines)


def javascript_sample(rng):
    if rng.random() < 0.5:
        return text(script_text(rng))
    scripts = [Tree("Script", [("FileName", "{PROJECT_FOLDER}" + name(rng) + ".js"), ("Content", script_text(rng))])
               for _ in range(rng.randint(1, 3))]
    fonts = [Tree("Font", [("Name", name(rng)), ("Data", "".join(rng.choice("abcdef0123456789") for _ in range(64)))])
             for _ in range(rng.randint(0, 2))]
    return Tree("ExternalFiles", [], [Tree("Scripts", [], scripts), Tree("Fonts", [], fonts)]).encode()


# --- sample maps ---------------------------------------------------------------

def samplemap_sample(rng):
    map_name = name(rng)
    mics = rng.choice([1, 1, 2, 3])
    groups = rng.randint(1, 4)
    layers = rng.randint(1, 6)
    props = [("ID", map_name), ("Version", rng.choice([2, 3])), ("RRGroupAmount", groups),
             ("MicPositions", ";".join(rng.choice(["Close", "Far", "Room", "Mono"]) for _ in range(mics)) + ";"),
             ("SaveMode", rng.choice([0, 2, 3])), ("MonolithReference", rng.random() < 0.5)]
    samples = []
    key = rng.randint(12, 30)
    offset = 0
    for group in range(1, groups + 1):
        for layer in range(layers):
            for root in range(key, min(127, key + rng.randint(8, 60)), rng.choice([1, 2, 3])):
                length = rng.randint(20000, 600000)
                sample = [("Root", root), ("LoKey", root), ("HiKey", root + rng.choice([0, 1, 2])),
                          ("LoVel", layer * 127 // layers), ("HiVel", (layer + 1) * 127 // layers - 1), ("RRGroup", group)]
                if rng.random() < 0.7:
                    sample.append(("FileName", "{PROJECT_FOLDER}%s/%s_%d_%d_%d.wav" % (map_name, map_name, root, layer, group)))
                sample += [("MonolithOffset", offset), ("MonolithLength", length), ("SampleRate", rng.choice([44100.0, 48000.0, 96000.0])),
                           ("Duplicate", rng.random() < 0.2), ("Normalized", rng.random() < 0.3),
                           ("NormalizedPeak", round(rng.random(), 6)), ("Volume", round(rng.uniform(-6.0, 6.0), 2)),
                           ("SampleStart", rng.randint(0, 200)), ("SampleEnd", length)]
                if rng.random() < 0.3:
                    sample += [("LoopEnabled", True), ("LoopStart", length // 2), ("LoopEnd", length - 10), ("LoopXFade", 2048)]
                if rng.random() < 0.2:
                    sample += [("LowerVelocityXFade", rng.randint(0, 20)), ("UpperVelocityXFade", rng.randint(0, 20)), ("Pitch", rng.randint(-20, 20))]
                if mics > 1 and sample[6][0] == "FileName":
                    samples.append(Tree("sample", sample, [Tree("file", [("FileName", sample[6][1].replace(".wav", "_%d.wav" % m))]) for m in range(mics)]))
                else:
                    samples.append(Tree("sample", sample))
                offset += length
    rng.shuffle(samples) if rng.random() < 0.1 else None
    return Tree("samplemap", props, samples[: rng.randint(20, 400)]).encode()


# --- user presets ---------------------------------------------------------------

def userpreset_sample(rng):
    controls = []
    for _ in range(rng.randint(4, 60)):
        kind = rng.choice(["ScriptSlider", "ScriptButton", "ScriptComboBox", "ScriptTable", "ScriptSliderPack", "ScriptAudioWaveform"])
        value = number(rng) if kind != "ScriptTable" else "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.") for _ in range(40)) + "..."
        controls.append(Tree("Control", [("type", kind), ("id", name(rng, kind[6:])), ("value", value)]))
    modules = [Tree("Module", [("ID", name(rng)), ("Type", rng.choice(EFFECTS + MODULATORS))],
                    [Tree("Parameter", [("id", rng.choice(["Gain", "Mix", "Attack", "Release", "Time"])), ("value", number(rng))])
                     for _ in range(rng.randint(1, 5))]) for _ in range(rng.randint(0, 4))]
    automation = [Tree("Controller", [("Controller", rng.randint(1, 127)), ("Processor", name(rng)), ("MacroIndex", -1),
                                      ("Start", 0.0), ("End", 1.0), ("FullStart", 0.0), ("FullEnd", 1.0), ("Skew", 1.0),
                                      ("Interval", 0.01), ("Attribute", rng.randint(0, 12)), ("Inverted", False)])
                  for _ in range(rng.randint(0, 6))]
    props = [("Version", "1.%d.%d" % (rng.randint(0, 9), rng.randint(0, 20))), ("Tags", ", ".join(rng.sample(WORDS, rng.randint(0, 3))))]
    return Tree("Preset", props, [Tree("Content", [], controls), Tree("Modules", [], modules),
                                  Tree("MidiAutomation", [], automation), Tree("MPEData", [("Enabled", rng.random() < 0.2)])]).encode()


GENERATORS = {
    "preset": preset_sample,
    "javascript": javascript_sample,
    "samplemap": samplemap_sample,
    "userpreset": userpreset_sample,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--trainer", required=True, help="path to the built ov_dictionary_trainer")
    parser.add_argument("--out", default=HERE, help="folder for the .dict files (default: this folder)")
    args = parser.parse_args()

    for seed, (kind, (capacity, count)) in enumerate(DICTIONARIES.items()):
        rng = random.Random(0x5EED + seed)
        with tempfile.TemporaryDirectory() as folder:
            for index in range(count):
                with open(os.path.join(folder, "%05d" % index), "wb") as sample:
                    sample.write(GENERATORS[kind](rng))
            subprocess.run([args.trainer, folder, str(capacity), os.path.join(args.out, kind + ".dict")], check=True)


if __name__ == "__main__":
    main()
