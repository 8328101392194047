Synth.addToFront(true);
Content.setHeight(120);

// The background: the interface's colour, a line under the title and the
// title itself, painted behind the knobs.
const var Background = Content.addPanel("Background", 0, 0);
Background.set("width", 600);
Background.set("height", 120);

Background.setPaintRoutine(function(g)
{
	g.fillAll(0xFF1E1B18);
	g.setColour(0xFF3A342E);
	g.fillRect([20, 40, 560, 1]);
	g.setColour(0xFFE8DCC8);
	g.setFont("Default", 13.0);
	g.drawAlignedText("Tessaro", [20, 10, 128, 28], "centred");
});

// The piano's level in decibels (middle -18 dB), as its own gain; the host
// automates it.
const var Piano = Synth.getChildSynth("Piano");
const var Volume = Content.addKnob("Volume", 20, 50);
Volume.setMode("Decibel");
Volume.set("defaultValue", -10.0);
Volume.set("isPluginParameter", true);
Volume.set("showValuePopup", "Right");

inline function onVolume(component, value)
{
	Piano.setAttribute(Piano.Gain, Engine.getGainFactorForDecibels(value));
}

Volume.setControlCallback(onVolume);

// How long a released note rings.
const var Release = Content.addKnob("Release", 160, 50);
Release.setMode("Time");
Release.set("defaultValue", 400);
Release.set("processorId", "DefaultEnvelope");
Release.set("parameterId", "Release");
Release.set("isPluginParameter", true);

// The master reverb's wet level; at 0 the reverb is bypassed and the piano
// sounds dry.
const var ReverbFx = Synth.getEffect("Reverb");
const var Reverb = Content.addKnob("Reverb", 300, 50);
Reverb.setMode("NormalizedPercentage");
Reverb.set("defaultValue", 0.0);
Reverb.set("isPluginParameter", true);
Reverb.set("showValuePopup", "Right");

inline function onReverb(component, value)
{
	if (value > 0.0)
		ReverbFx.setAttribute(ReverbFx.WetLevel, value);

	ReverbFx.setBypassed(value <= 0.0);
}

Reverb.setControlCallback(onReverb);
function onNoteOn()
{
	
}
function onNoteOff()
{
	
}
function onController()
{
	
}
function onTimer()
{
	
}
function onControl(number, value)
{
	
}
