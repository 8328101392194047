Synth.addToFront(true);

const var Title = Content.addLabel("Title", 20, 10);
Title.set("text", "Tessaro");
Title.set("editable", false);

// The piano's level, as its own gain.
const var Volume = Content.addKnob("Volume", 20, 50);
Volume.set("defaultValue", 0.316);
Volume.set("processorId", "Piano");
Volume.set("parameterId", "Gain");

// How long a released note rings.
const var Release = Content.addKnob("Release", 160, 50);
Release.setMode("Time");
Release.set("defaultValue", 400);
Release.set("processorId", "DefaultEnvelope");
Release.set("parameterId", "Release");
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
