Synth.addToFront(true);
Content.setWidth(900);
Content.setHeight(300);

// The background: the interface's colour, the header with the title and a
// line under it, painted behind the knobs and the keyboard.
const var Background = Content.addPanel("Background", 0, 0);
Background.set("width", 900);
Background.set("height", 300);

Background.setPaintRoutine(function(g)
{
	g.fillAll(0xFF1E1B18);
	g.setColour(0xFF3A342E);
	g.fillRect([0, 44, 900, 1]);
	g.setColour(0xFFE8DCC8);
	g.setFont("Default", 13.0);
	g.drawAlignedText("Tessaro", [20, 10, 128, 24], "centred");
});

// The settings: a gear at the header's right; a click opens the settings
// popup under it and closes it again.
const var SettingsButton = Content.addPanel("SettingsButton", 800, 8);
SettingsButton.set("width", 28);
SettingsButton.set("height", 28);
SettingsButton.set("allowCallbacks", "Clicks Only");
SettingsButton.set("tooltip", "Settings");

SettingsButton.setPaintRoutine(function(g)
{
	g.setColour(0xC0E8DCC8);

	// eight teeth around a ring
	for (var i = 0; i < 8; i++)
	{
		var a = i * Math.PI / 4.0;
		g.fillEllipse([14 + Math.sin(a) * 9 - 2.5, 14 - Math.cos(a) * 9 - 2.5, 5, 5]);
	}

	g.fillEllipse([6, 6, 16, 16]);
	g.setColour(0xFF1E1B18);
	g.fillEllipse([10.5, 10.5, 7, 7]);
});

// The on-screen keyboard over the piano's range (A0 to C8): 52 white keys
// across the width; a click plays the key.
const var Keyboard = Content.addFloatingTile("Keyboard", 0, 172);
Keyboard.set("width", 900);
Keyboard.set("height", 128);

Keyboard.setContentData({
	"Type": "Keyboard",
	"LowKey": 21,
	"HiKey": 108,
	"KeyWidth": 17.3,
	"DefaultAppearance": false,
	"ColourData": { "bgColour": "0xFF1E1B18" }
});

// The help: a question mark beside the settings; a click opens the help
// popup under it on the getting-started page (the product's own pages, in
// the application-data "Documentation" folder), a second click closes it.
const var HelpButton = Content.addPanel("HelpButton", 840, 8);
HelpButton.set("width", 28);
HelpButton.set("height", 28);
HelpButton.set("allowCallbacks", "Clicks Only");
HelpButton.set("tooltip", "Help");

HelpButton.setPaintRoutine(function(g)
{
	g.setColour(0xC0E8DCC8);
	g.drawEllipse([3, 3, 22, 22], 2.0);
	g.setFont("Default", 16.0);
	g.drawAlignedText("?", [0, 0, 28, 28], "centred");
});

// Right-aligned under its button, over the controls and the keyboard.
const var HelpPopup = Content.addPanel("HelpPopup", 268, 44);
HelpPopup.set("width", 600);
HelpPopup.set("height", 256);
HelpPopup.set("visible", false);

const var HelpTile = Content.addFloatingTile("HelpTile", 0, 0);
HelpTile.set("parentComponent", "HelpPopup");
HelpTile.set("width", 600);
HelpTile.set("height", 256);
HelpTile.setContentData({"Type": "MarkdownPanel", "StartURL": "/getting-started", "FixTocWidth": 180, "LayoutData": {"Folded": -1},
	"ColourData": {"bgColour": "0xFF333333", "itemColour2": "0xFFAAAAFF"}});

HelpButton.setMouseCallback(function(event)
{
	if (event.clicked && !event.rightClick)
	{
		// over the controls added after it
		HelpPopup.setZLevel("Front");
		HelpPopup.set("visible", !HelpPopup.get("visible"));
	}
});

// The preset bar in the header: "<" and ">" step through the presets, the
// current preset's name between them opens the preset browser, the disk at
// its right saves the current preset again (asking before it overwrites).
inline function paintPresetStep(g, text, hover)
{
	g.setColour(hover ? 0xFFE8DCC8 : 0xC0E8DCC8);
	g.setFont("Default", 16.0);
	g.drawAlignedText(text, [0, 0, 28, 28], "centred");
}

const var PresetPrevious = Content.addPanel("PresetPrevious", 300, 8);
PresetPrevious.set("width", 28);
PresetPrevious.set("height", 28);
PresetPrevious.set("allowCallbacks", "Clicks & Hover");
PresetPrevious.set("tooltip", "Previous preset");
PresetPrevious.setPaintRoutine(function(g) { paintPresetStep(g, "<", this.data.hover); });

PresetPrevious.setMouseCallback(function(event)
{
	this.data.hover = event.hover;
	this.repaint();

	if (event.clicked && !event.rightClick)
		Engine.loadPreviousUserPreset(false);
});

const var PresetName = Content.addPanel("PresetName", 332, 8);
PresetName.set("width", 204);
PresetName.set("height", 28);
PresetName.set("allowCallbacks", "Clicks & Hover");
PresetName.set("tooltip", "Browse presets");
PresetName.data.name = Engine.getCurrentUserPresetName();

PresetName.setPaintRoutine(function(g)
{
	g.setColour(this.data.hover ? 0xFF5A5048 : 0xFF3A342E);
	g.drawRoundedRectangle([0.5, 0.5, 203, 27], 3.0, 1.0);
	g.setFont("Default", 13.0);

	if (this.data.name == "")
	{
		g.setColour(0xA0E8DCC8);
		g.drawAlignedText("No preset", [8, 0, 188, 28], "centred");
	}
	else
	{
		g.setColour(0xFFE8DCC8);
		g.drawAlignedText(this.data.name, [8, 0, 188, 28], "centred");
	}
});

inline function showPresetName()
{
	local name = Engine.getCurrentUserPresetName();

	if (name != PresetName.data.name)
	{
		PresetName.data.name = name;
		PresetName.repaint();
	}
}

const var PresetNext = Content.addPanel("PresetNext", 540, 8);
PresetNext.set("width", 28);
PresetNext.set("height", 28);
PresetNext.set("allowCallbacks", "Clicks & Hover");
PresetNext.set("tooltip", "Next preset");
PresetNext.setPaintRoutine(function(g) { paintPresetStep(g, ">", this.data.hover); });

PresetNext.setMouseCallback(function(event)
{
	this.data.hover = event.hover;
	this.repaint();

	if (event.clicked && !event.rightClick)
		Engine.loadNextUserPreset(false);
});

const var PresetSave = Content.addPanel("PresetSave", 572, 8);
PresetSave.set("width", 28);
PresetSave.set("height", 28);
PresetSave.set("allowCallbacks", "Clicks & Hover");
PresetSave.set("tooltip", "Save preset");

// A disk: its label at the bottom, the shutter at the top.
PresetSave.setPaintRoutine(function(g)
{
	g.setColour(this.data.hover ? 0xFFE8DCC8 : 0xC0E8DCC8);
	g.drawRoundedRectangle([6.5, 6.5, 15, 15], 2.0, 1.5);
	g.fillRect([10, 7, 8, 4]);
	g.fillRect([9, 15, 10, 6]);
});

// Every knob's value popup: under its knob, in the interface's colours.
Content.setValuePopupData({
	"fontName": "Default",
	"fontSize": 13,
	"borderSize": 1,
	"borderRadius": 3,
	"margin": 3,
	"bgColour": 0xFF3A342E,
	"itemColour": 0xFF1E1B18,
	"itemColour2": 0xFF1E1B18,
	"textColour": 0xFFE8DCC8
});

// The piano's level in decibels (middle -18 dB), as its own gain; the host
// automates it.
const var Piano = Synth.getChildSynth("Piano");
const var Volume = Content.addKnob("Volume", 20, 64);
Volume.setMode("Decibel");
Volume.set("defaultValue", -10.0);
Volume.set("isPluginParameter", true);
Volume.set("showValuePopup", "Below");

inline function onVolume(component, value)
{
	Piano.setAttribute(Piano.Gain, Engine.getGainFactorForDecibels(value));
}

Volume.setControlCallback(onVolume);

// How long a released note rings.
const var Release = Content.addKnob("Release", 160, 64);
Release.setMode("Time");
Release.set("defaultValue", 400);
Release.set("processorId", "DefaultEnvelope");
Release.set("parameterId", "Release");
Release.set("isPluginParameter", true);
Release.set("showValuePopup", "Below");

// The master reverb's wet level; at 0 the reverb is bypassed and the piano
// sounds dry.
const var ReverbFx = Synth.getEffect("Reverb");
const var Reverb = Content.addKnob("Reverb", 300, 64);
Reverb.setMode("NormalizedPercentage");
Reverb.set("defaultValue", 0.0);
Reverb.set("isPluginParameter", true);
Reverb.set("showValuePopup", "Below");

inline function onReverb(component, value)
{
	if (value > 0.0)
		ReverbFx.setAttribute(ReverbFx.WetLevel, value);

	ReverbFx.setBypassed(value <= 0.0);
}

Reverb.setControlCallback(onReverb);

// The preset browser over the controls and the keyboard, opened by the
// preset's name; the name again, the close button at the header's right end
// or Escape closes it.
const var PresetBrowserPopup = Content.addPanel("PresetBrowserPopup", 0, 44);
PresetBrowserPopup.set("width", 900);
PresetBrowserPopup.set("height", 256);
PresetBrowserPopup.set("isPopupPanel", true);

const var PresetBrowser = Content.addFloatingTile("PresetBrowser", 0, 0);
PresetBrowser.set("parentComponent", "PresetBrowserPopup");
PresetBrowser.set("width", 900);
PresetBrowser.set("height", 256);
PresetBrowser.setContentData({
	"Type": "PresetBrowser",
	"ColourData": { "bgColour": "0xFF1E1B18", "textColour": "0xFFE8DCC8", "itemColour1": "0xFFE8DCC8" }
});

const var PresetBrowserClose = Content.addPanel("PresetBrowserClose", 872, 8);
PresetBrowserClose.set("width", 24);
PresetBrowserClose.set("height", 28);
PresetBrowserClose.set("visible", false);
PresetBrowserClose.set("allowCallbacks", "Clicks & Hover");
PresetBrowserClose.set("tooltip", "Close the preset browser");

PresetBrowserClose.setPaintRoutine(function(g)
{
	g.setColour(this.data.hover ? 0xFFE8DCC8 : 0xC0E8DCC8);
	g.drawLine(6, 18, 8, 20, 2.0);
	g.drawLine(6, 18, 20, 8, 2.0);
});

PresetBrowserClose.setMouseCallback(function(event)
{
	this.data.hover = event.hover;
	this.repaint();

	if (event.clicked && !event.rightClick)
		showPresetBrowser(false);
});

inline function showPresetBrowser(shouldShow)
{
	if (shouldShow)
	{
		// one popup at a time
		HelpPopup.set("visible", false);
		PresetBrowserPopup.setZLevel("Front");
		PresetBrowserPopup.showAsPopup(true);
		PresetName.startTimer(200);
	}
	else
	{
		PresetBrowserPopup.closeAsPopup();
		PresetName.stopTimer();
		showPresetName();
	}

	PresetBrowserClose.set("visible", shouldShow);
}

PresetName.setMouseCallback(function(event)
{
	this.data.hover = event.hover;
	this.repaint();

	if (event.clicked && !event.rightClick)
		showPresetBrowser(!PresetBrowserPopup.isVisibleAsPopup());
});

// Saved over the current preset; without one the browser offers a new one.
PresetSave.setMouseCallback(function(event)
{
	this.data.hover = event.hover;
	this.repaint();

	if (event.clicked && !event.rightClick)
	{
		if (Engine.getCurrentUserPresetName() != "")
			Engine.saveUserPreset("");
		else
			showPresetBrowser(true);
	}
});

// Every preset load calls each control back: the name follows the loads,
// from the bar, the browser or a host.
inline function onPresetName(component, value)
{
	showPresetName();
}

PresetName.setControlCallback(onPresetName);

// While the browser is open it may save a preset under a new name, and
// Escape or another popup may close it: looked at five times a second then.
PresetName.setTimerCallback(function()
{
	showPresetName();

	if (!PresetBrowserPopup.isVisibleAsPopup())
	{
		PresetBrowserClose.set("visible", false);
		this.stopTimer();
	}
});

// The settings popup, anchored under the gear with its right edge at the
// gear's: the audio settings and the MIDI inputs as two tabs, and a last row
// that opens the full settings window.
const var SettingsPopup = Content.addPanel("SettingsPopup", 408, 44);
SettingsPopup.set("width", 420);
SettingsPopup.set("height", 256);
SettingsPopup.set("isPopupPanel", true);

SettingsPopup.setPaintRoutine(function(g)
{
	g.fillAll(0xFF1E1B18);
	g.setColour(0xFF3A342E);
	g.drawRect([0, 0, 420, 256], 1.0);
	g.fillRect([0, 227, 420, 1]);
});

const var SettingsTabs = Content.addFloatingTile("SettingsTabs", 1, 1);
SettingsTabs.set("parentComponent", "SettingsPopup");
SettingsTabs.set("width", 418);
SettingsTabs.set("height", 226);

// The tabs' panels exist while the popup is open: the device rows are read
// (and a device that can't be opened is reported) when the user looks.
const var SettingsTabsContent = {
	"Type": "Tabs",
	"Dynamic": false,
	"CurrentTab": 0,
	"ColourData": { "bgColour": "0xFF1E1B18", "textColour": "0xFFE8DCC8", "itemColour1": "0xFF3A342E" },
	"Content": [
		{
			"Type": "CustomSettings",
			"Title": "Audio",
			"ColourData": { "bgColour": "0xFF1E1B18", "textColour": "0xFFE8DCC8" },
			"Driver": false,
			"Output": false,
			"GlobalBPM": false,
			"StreamingMode": false,
			"VoiceAmountMultiplier": false,
			"ClearMidiCC": false,
			"SampleLocation": false,
			"DebugMode": false
		},
		{
			"Type": "MidiSources",
			"Title": "MIDI Inputs",
			"ColourData": { "bgColour": "0xFF1E1B18", "textColour": "0xFFE8DCC8" }
		}
	]
};

inline function showSettingsPopup(shouldShow)
{
	if (shouldShow)
	{
		SettingsTabs.setContentData(SettingsTabsContent);
		SettingsPopup.showAsPopup(true);
	}
	else
	{
		SettingsPopup.closeAsPopup();
		SettingsTabs.setContentData({ "Type": "Empty" });
	}
}

const var SettingsWindowRow = Content.addPanel("SettingsWindowRow", 0, 228);
SettingsWindowRow.set("parentComponent", "SettingsPopup");
SettingsWindowRow.set("width", 420);
SettingsWindowRow.set("height", 28);
SettingsWindowRow.set("allowCallbacks", "Clicks & Hover");

SettingsWindowRow.setPaintRoutine(function(g)
{
	g.setColour(this.data.hover ? 0xFFE8DCC8 : 0xA0E8DCC8);
	g.setFont("Default", 13.0);
	g.drawAlignedText("All settings...", [10, 0, 400, 28], "left");
});

SettingsWindowRow.setMouseCallback(function(event)
{
	this.data.hover = event.hover;
	this.repaint();

	if (event.clicked && !event.rightClick)
	{
		showSettingsPopup(false);
		Engine.showSettingsWindow();
	}
});

SettingsButton.setMouseCallback(function(event)
{
	if (event.clicked && !event.rightClick)
	{
		// one popup at a time: the help goes when the settings open
		HelpPopup.set("visible", false);
		showSettingsPopup(!SettingsPopup.isVisibleAsPopup());
	}
});

// The look: knobs, buttons and preset rows drawn by the script in the
// interface's colours.
const var Laf = Engine.createGlobalScriptLookAndFeel();
const var BgColour = 0xFF1E1B18;
const var LineColour = 0xFF3A342E;
const var TextColour = 0xFFE8DCC8;
const var DimTextColour = 0xA0E8DCC8;
const var KnobArc = Content.createPath();

// A dial in the square at the knob's left, its name and value beside it.
Laf.registerFunction("drawRotarySlider", function(g, obj)
{
	var a = obj.area;
	var side = a[3];
	var dial = [a[0] + 6, a[1] + 6, side - 12, side - 12];
	var radius = dial[2] / 2;
	var cx = dial[0] + radius;
	var cy = dial[1] + radius;
	var angle = -2.4 + 4.8 * obj.valueNormalized;

	g.setColour(LineColour);
	g.fillEllipse(dial);

	// The track and the value's arc around the dial. The path spans the
	// arc's whole circle, so that drawing it in the circle's area keeps it
	// where it is.
	var ring = [a[0] + 2, a[1] + 2, side - 4, side - 4];

	KnobArc.clear();
	KnobArc.startNewSubPath(ring[0], ring[1]);
	KnobArc.startNewSubPath(ring[0] + ring[2], ring[1] + ring[3]);
	KnobArc.addArc(ring, -2.4, 2.4);
	g.setColour(LineColour);
	g.drawPath(KnobArc, ring, 2.0);

	KnobArc.clear();
	KnobArc.startNewSubPath(ring[0], ring[1]);
	KnobArc.startNewSubPath(ring[0] + ring[2], ring[1] + ring[3]);
	KnobArc.addArc(ring, -2.4, angle);
	g.setColour(TextColour);
	g.drawPath(KnobArc, ring, 2.0);

	g.drawLine(cx + Math.sin(angle) * radius * 0.3, cx + Math.sin(angle) * radius * 0.85,
	           cy - Math.cos(angle) * radius * 0.3, cy - Math.cos(angle) * radius * 0.85, 2.5);

	var textArea = [a[0] + side + 4, a[1] + 6, a[2] - side - 8, 18];
	g.setFont("Default", 13.0);
	g.drawAlignedText(obj.text, textArea, "left");
	g.setColour(DimTextColour);
	textArea[1] = a[1] + 24;
	g.drawAlignedText(obj.valueSuffixString, textArea, "left");
});

// A box at the left, filled while on, and the button's text.
Laf.registerFunction("drawToggleButton", function(g, obj)
{
	var a = obj.area;
	var side = Math.min(a[3] - 8, 16);
	var box = [a[0] + 4, a[1] + (a[3] - side) / 2, side, side];

	g.setColour(obj.over ? TextColour : LineColour);
	g.drawRoundedRectangle(box, 3.0, 1.0);

	if (obj.value)
	{
		g.setColour(TextColour);
		g.fillRoundedRectangle([box[0] + 3, box[1] + 3, side - 6, side - 6], 2.0);
	}

	g.setColour(obj.over ? TextColour : DimTextColour);
	g.setFont("Default", 13.0);
	g.drawAlignedText(obj.text, [box[0] + side + 6, a[1], a[2] - side - 14, a[3]], "left");
});

// The buttons of dialogs and message boxes: the whole button, text included.
Laf.registerFunction("drawDialogButton", function(g, obj)
{
	var a = obj.area;
	var inner = [a[0] + 1, a[1] + 1, a[2] - 2, a[3] - 2];

	g.setColour(obj.down ? LineColour : BgColour);
	g.fillRoundedRectangle(inner, 3.0);
	g.setColour(obj.over ? TextColour : LineColour);
	g.drawRoundedRectangle(inner, 3.0, 1.0);
	g.setColour(TextColour);
	g.setFont("Default", 13.0);
	g.drawAlignedText(obj.text, a, "centred");
});

// A row of the preset browser's columns; the chosen one on the line colour.
// Preset rows leave room for their favourite star.
Laf.registerFunction("drawPresetBrowserListItem", function(g, obj)
{
	var a = obj.area;
	var x = obj.columnIndex == 2 ? 36 : 10;

	if (obj.selected)
	{
		g.setColour(LineColour);
		g.fillRect(a);
	}

	g.setColour(obj.selected ? TextColour : DimTextColour);
	g.setFont("Default", 14.0);
	g.drawAlignedText(obj.text, [a[0] + x, a[1], a[2] - x - 10, a[3]], "left");
});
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
