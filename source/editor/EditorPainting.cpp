/*
 * Paints everything in the editor that is not a child control, and works out which parts need
 * painting again when a shown value changes. paintedValues() takes a snapshot of the live state,
 * changedAreas() turns the difference between two snapshots into a bit mask, and repaintAreas()
 * turns the mask into pixel rectangles. The refresh in repaintChangedValues() and paint() share
 * two members: shownValues, the snapshot of the last refresh, and paintedValueChanges, the
 * differences met by paints since then. The rectangles in the area namespace serve both drawing
 * and repainting, so a read-out and its repaint area move together.
 */
#include "editor/PluginEditor.h"

#include "editor/EditorImageCache.h"
#include "editor/EditorLayout.h"
#include "editor/EditorReadouts.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "processor/PluginProcessor.h"

#include <utility>

namespace ui = tarnqv::ui;
namespace palette = tarnqv::ui::palette;

namespace
{
using juce::Justification;

juce::Font bold (float height) { return ui::fontOptions (height, juce::Font::bold); }
juce::Font regular (float height) { return ui::fontOptions (height); }

juce::Rectangle<float> rect (float x, float y, float w, float h) { return { x, y, w, h }; }

// One line of text with an ellipsis when it does not fit.
void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, Justification justification)
{
    g.drawText (text, area, justification, true);
}

// The outline is stroked along the edge of the area, so half its thickness lies outside: a width
// of 1.2 reaches 0.6 units beyond. The margin in repaintAreas() has to cover this.
void fillAndOutline (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, juce::Colour fill,
                     juce::Colour outline, float thickness)
{
    g.setColour (fill);
    g.fillRoundedRectangle (area, cornerSize);
    g.setColour (outline);
    g.drawRoundedRectangle (area, cornerSize, thickness);
}

/*  A status pill: a fully rounded field with a coloured dot and one line of text. */
void drawPill (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, juce::Colour dot)
{
    const float h = r.getHeight();
    // A corner size of half the height makes both ends semicircles.
    fillAndOutline (g, r, h * 0.5f, ui::colourOf (palette::cardFill), ui::colourOf (palette::controlOutline), 1.0f);

    g.setColour (dot);
    // The dot is 6 units across and centred on the pill's height: in a pill 32 high it spans 13 to
    // 19 below the top.
    g.fillEllipse (r.getX() + 11.0f, r.getY() + h * 0.5f - 3.0f, 6.0f, 6.0f);

    g.setColour (ui::colourOf (palette::textPrimary));
    g.setFont (bold (12.5f));
    // The text starts 24 units in, clear of the dot, and stops 8 before the right edge: a pill 116
    // wide leaves 84. The two clamps keep the width from going negative in a pill narrower than
    // that padding.
    const float textWidth = juce::jmax (juce::jmax (r.getWidth() - 24.0f, 0.0f) - 8.0f, 0.0f);
    drawLine (g, text, rect (r.getX() + 24.0f, r.getY(), textWidth, h), Justification::centredLeft);
}

/*  Where the painted values show, in design units, and the bits of the areas that the refresh
    repaints when they change. */
namespace area
{
    const auto inputPill = rect (742, 23, 116, 32);
    const auto latencyPill = rect (868, 23, 108, 32);
    const auto modeName = rect (52, 410, 151, 22);
    const auto modeDescription = rect (52, 434, 151, 34);
    const auto inputUse = rect (112, 472, 90, 20);
    const auto intensityBox = rect (245, 398, 135, 36);
    const auto timingBox = rect (430, 398, 135, 36);
    const auto widthBox = rect (615, 398, 135, 36);
    const auto sideBox = rect (802, 398, 136, 36);

    // One bit per group of texts, so that masks from different comparisons can be joined with OR.
    // wholeWindow has no entry in the table below because repaintAreas() deals with it before
    // reading the table.
    enum : unsigned
    {
        wholeWindow = 1u << 0,
        inputTexts = 1u << 1,
        latency = 1u << 2,
        modeTexts = 1u << 3,
        intensityReadout = 1u << 4,
        timingReadout = 1u << 5,
        widthReadout = 1u << 6,
        sideReadout = 1u << 7,
    };

    // A bit may own several rectangles: the channel count shows in the input pill and in the
    // algorithm card, the mode as a name and a description. A value painted in a further place
    // needs its rectangle here too, or a partial repaint leaves the old text standing there.
    const std::pair<unsigned, juce::Rectangle<float>> rectangles[] = {
        { inputTexts, inputPill },           { inputTexts, inputUse },        { latency, latencyPill },
        { modeTexts, modeName },             { modeTexts, modeDescription },  { intensityReadout, intensityBox },
        { timingReadout, timingBox },        { widthReadout, widthBox },      { sideReadout, sideBox },
    };
} // namespace area
} // namespace

// Reads the processor, the buttons and the knobs at the moment of the call. Both the refresh and
// paint() go through here, so they round and select values alike and their snapshots can be
// compared field by field.
TarnDoublerAudioProcessorEditor::PaintedValues TarnDoublerAudioProcessorEditor::paintedValues() const
{
    PaintedValues values;
    values.lightPalette = ui::gLightTheme;
    values.inputChannels = processorRef.getTotalNumInputChannels();
    values.boundToAra = isBoundToAra();
    // Latency and sample rate are read just for the unbound case; while bound to ARA the pill says
    // "ARA" and shows neither number.
    if (! values.boundToAra)
    {
        values.latencySamples = processorRef.getReportedLatencySamples();
        values.sampleRate = processorRef.getPreparedSampleRate();
    }
    values.uiMode = currentMode();
    values.wideOn = wideButton.getToggleState();
    // The knob values are rounded before they are compared, so a move from 41.6 to 42.3 counts as
    // no change: both read 42 and the painted text stays the same.
    values.intensity = ui::roundedValue (intensityKnob.getValue());
    values.timing = ui::roundedValue (timingKnob.getValue());
    values.width = ui::roundedValue (widthKnob.getValue());
    values.sideLevel = ui::roundedValue (sideLevelKnob.getValue());
    return values;
}

// Tests for inequality field by field, so the order of the two snapshots does not matter, and a
// result of 0 means that no painted value differs. A new field in PaintedValues needs its own test
// here. The wide state asks for the whole window also because it swaps the title and hint of the
// width card, which have no rectangles of their own.
unsigned TarnDoublerAudioProcessorEditor::changedAreas (const PaintedValues& before, const PaintedValues& now)
{
    unsigned areas = 0;
    // The skin and the wide state recolour most of the window.
    if (before.lightPalette != now.lightPalette || before.wideOn != now.wideOn)
        areas |= area::wholeWindow;
    if (before.inputChannels != now.inputChannels)
        areas |= area::inputTexts;
    // A change of binding swaps the pill between "ARA" and milliseconds. Unbound, the text depends
    // on both the sample count and the rate, so a change in either one counts.
    if (before.boundToAra != now.boundToAra || before.latencySamples != now.latencySamples
        || before.sampleRate != now.sampleRate)
        areas |= area::latency;
    if (before.uiMode != now.uiMode)
        areas |= area::modeTexts;
    if (before.intensity != now.intensity)
        areas |= area::intensityReadout;
    if (before.timing != now.timing)
        areas |= area::timingReadout;
    if (before.width != now.width)
        areas |= area::widthReadout;
    if (before.sideLevel != now.sideLevel)
        areas |= area::sideReadout;
    return areas;
}

// Asks for a repaint of the rectangles whose bits are set; a mask of 0 asks for nothing.
void TarnDoublerAudioProcessorEditor::repaintAreas (unsigned areas)
{
    // This covers every smaller area, so the other bits can be ignored.
    if ((areas & area::wholeWindow) != 0)
    {
        repaint();
        return;
    }

    // Two design units and a pixel of margin take in the outlines and the antialiased edges.
    const auto transform = ui::DesignSpace::forEditorSize (getWidth(), getHeight()).toTransform();
    for (const auto& [bit, designArea] : area::rectangles)
    {
        if ((areas & bit) == 0)
            continue;
        // At 1500 x 900 pixels the scale is 1.5. The latency pill (868, 23, 108 x 32) grows to
        // (866, 21, 112 x 36), maps to (1299, 31.5, 168 x 54), is widened to whole pixels as
        // (1299, 31, 168 x 55) and ends as (1298, 30, 170 x 57).
        const auto pixels = designArea.expanded (2.0f).transformedBy (transform).getSmallestIntegerContainer().expanded (1);
        if (imageCache != nullptr)
            imageCache->invalidateOwnPainting (pixels);
        repaint (pixels);
    }
}

// The last step of each timer refresh, after the buttons and the side knob have been brought up to
// date.
void TarnDoublerAudioProcessorEditor::repaintChangedValues()
{
    const auto now = paintedValues();
    // paintedValueChanges catches what the comparison alone would miss. If the intensity goes from
    // 50 to 60, a paint shows 60 and the knob then returns to 50, both snapshots say 50, but the
    // bit set by that paint still repaints the box. Without an image cache each refresh repaints
    // the whole window.
    const auto areas = imageCache != nullptr ? changedAreas (shownValues, now) | paintedValueChanges : area::wholeWindow;
    shownValues = now;
    // Cleared together with the new baseline, before the repaint is requested: bits that later
    // paints add are then measured against the new shownValues and kept for the next refresh.
    paintedValueChanges = 0;
    repaintAreas (areas);
}

void TarnDoublerAudioProcessorEditor::setPaintCacheEnabled (bool enabled)
{
    imageCache = enabled ? new EditorImageCache (*this) : nullptr;
    // The component deletes the cache it held before during this call. imageCache already points
    // to the new one, or is null, by then.
    setCachedComponentImage (imageCache); // owned by the component from here on
}

void TarnDoublerAudioProcessorEditor::paint (juce::Graphics& g)
{
    // One snapshot serves the whole paint, so the sections that depend on the same value, such as
    // the wide state, agree with each other.
    const auto values = paintedValues();
    // A paint between two refreshes (a new size, a new skin) shows the values of this moment: the
    // next refresh brings every area they show up to date, also where they have changed back.
    paintedValueChanges |= changedAreas (shownValues, values);

    // The letterbox margins too, before the design transform.
    g.fillAll (ui::colourOf (palette::windowBackground));
    // From here on all coordinates are design units. repaintAreas() has to use the same mapping,
    // or the repainted pixels would miss the read-outs.
    g.addTransform (ui::DesignSpace::forEditorSize (getWidth(), getHeight()).toTransform());

    // The order from here is back to front: the panel has to be filled before the cards that lie
    // on it, and the cards before their texts.
    paintHeader (g);
    paintPills (g, values);

    fillAndOutline (g, rect (20, 108, 960, 424), 12.0f, ui::colourOf (palette::panelFill),
                    ui::colourOf (palette::controlOutline), 1.2f);

    paintCards (g, values.wideOn);
    paintAlgorithmCard (g, values.uiMode, values.inputChannels);
    paintControlCards (g, values);

    g.setColour (ui::colourOf (palette::cardOutline));
    g.fillRect (rect (20, 554, 960, 1));
    g.setColour (ui::colourOf (palette::textSecondary));
    g.setFont (bold (10.5f));
    drawLine (g, "SECOND PERFORMANCE  |  CONTINUOUS HUMAN TIMING", rect (24, 566, 420, 18), Justification::centredLeft);
    drawLine (g, "TARNQV", rect (900, 566, 76, 18), Justification::centredRight);
}

// Nothing here depends on a painted value, only on the palette, so the header needs no bit in the
// area namespace.
void TarnDoublerAudioProcessorEditor::paintHeader (juce::Graphics& g)
{
    const auto primary = ui::colourOf (palette::textPrimary);
    const auto accent = ui::colourOf (palette::accent);
    const auto secondary = ui::colourOf (palette::textSecondary);

    // The maker's mark: a ring crossed by an accent stroke.
    g.setColour (primary);
    g.drawEllipse (rect (24, 24, 34, 34), 2.5f);
    g.setColour (accent);
    g.drawLine (27.0f, 55.0f, 56.0f, 25.0f, 3.5f);

    g.setFont (bold (25.0f));
    g.setColour (primary);
    // The two boxes overlap by 8 units (69 to 127, and from 119 on): the second part starts at a
    // fixed x and is not placed by the measured width of the first.
    drawLine (g, "Tarn", rect (69, 20, 58, 42), Justification::centredLeft);
    g.setColour (accent);
    drawLine (g, "QV", rect (119, 20, 40, 42), Justification::centredLeft);

    // The product word-mark's halves meet at x 505 whatever their widths.
    g.setFont (bold (34.0f));
    g.setColour (primary);
    drawLine (g, "BRIMO", rect (383, 17, 122, 44), Justification::centredRight);
    g.setColour (accent);
    drawLine (g, "LUSK", rect (505, 17, 96, 44), Justification::centredLeft);

    g.setColour (secondary);
    g.setFont (regular (10.8f));
    drawLine (g, "by TarnQV", rect (0, 56, 1000, 16), Justification::centred);
    g.setFont (bold (11.8f));
    // The version is joined by the compiler as an adjacent string literal, so the macro has to
    // expand to a quoted string.
    drawLine (g, "HUMAN PERFORMANCE DOUBLER  |  " JucePlugin_VersionString, rect (0, 76, 1000, 18), Justification::centred);
}

void TarnDoublerAudioProcessorEditor::paintPills (juce::Graphics& g, const PaintedValues& values)
{
    drawPill (g, area::inputPill, ui::inputPillText (values.inputChannels), ui::colourOf (palette::positive));
    if (values.boundToAra)
        drawPill (g, area::latencyPill, "ARA", ui::colourOf (palette::positive));
    else
        drawPill (g, area::latencyPill, ui::latencyText (values.latencySamples, values.sampleRate),
                  ui::colourOf (palette::accent));
}

void TarnDoublerAudioProcessorEditor::paintCards (juce::Graphics& g, bool wideOn)
{
    const auto cardFill = ui::colourOf (palette::cardFill);
    // Four equal cards at a pitch of 185 units, which leaves gaps of 10. The fourth ends at 770,
    // so the wide card at 780 keeps the same gap; it is 5 units wider and ends at 960, 20 inside
    // the panel's edge.
    for (float x : { 40.0f, 225.0f, 410.0f, 595.0f })
        fillAndOutline (g, rect (x, 132, 175, 376), 10.0f, cardFill, ui::colourOf (palette::cardOutline), 1.0f);

    // The wide card sinks back while the wide pair is off.
    fillAndOutline (g, rect (780, 132, 180, 376), 10.0f, wideOn ? cardFill : cardFill.darker (0.2f),
                    wideOn ? ui::colourOf (palette::cardOutline) : ui::colourOf (palette::controlOutline).withAlpha (0.55f),
                    1.0f);
}

void TarnDoublerAudioProcessorEditor::paintAlgorithmCard (juce::Graphics& g, int uiMode, int inputChannels)
{
    const auto secondary = ui::colourOf (palette::textSecondary);

    g.setColour (secondary);
    g.setFont (bold (11.5f));
    drawLine (g, "ALGORITHM", rect (52, 151, 151, 18), Justification::centredLeft);

    g.setColour (ui::colourOf (palette::textPrimary));
    g.setFont (bold (15.5f));
    drawLine (g, ui::modeName (uiMode), area::modeName, Justification::centredLeft);

    g.setColour (secondary);
    g.setFont (regular (9.2f));
    // The text brings its own line break. The area already has whole coordinates, so the
    // conversion to integers moves nothing.
    g.drawFittedText (ui::modeDescription (uiMode), area::modeDescription.toNearestInt(), Justification::topLeft, 2, 0.0f);

    g.setColour (ui::colourOf (palette::accent));
    // The bar ends at x 108, 4 units before the input text begins.
    g.fillRoundedRectangle (rect (52, 480, 56, 3), 1.5f);

    g.setColour (secondary);
    g.setFont (bold (9.2f));
    drawLine (g, ui::inputUseText (inputChannels), area::inputUse, Justification::centredLeft);
}

// Paints the titles, captions and read-out boxes; the knobs and buttons are child components and
// draw themselves. With the wide pair off, the wide card's parts are faded by lower alpha, not
// left out.
void TarnDoublerAudioProcessorEditor::paintControlCards (juce::Graphics& g, const PaintedValues& values)
{
    const bool wideOn = values.wideOn;
    const auto controlOutline = ui::colourOf (palette::controlOutline);
    const auto fieldFill = ui::colourOf (palette::fieldFill);
    const auto primary = ui::colourOf (palette::textPrimary);
    const auto secondary = ui::colourOf (palette::textSecondary);
    const auto accent = ui::colourOf (palette::accent);

    g.setFont (bold (15.0f));
    g.setColour (primary);
    drawLine (g, "INTENSITY", rect (225, 151, 175, 24), Justification::centred);
    drawLine (g, "TIMING", rect (410, 151, 175, 24), Justification::centred);
    drawLine (g, ui::widthTitle (wideOn), rect (595, 151, 175, 24), Justification::centred);
    g.setColour (wideOn ? primary : secondary.withAlpha (0.45f));
    drawLine (g, "WIDE", rect (780, 151, 180, 24), Justification::centred);

    const auto wideCaption = wideOn ? secondary : secondary.withAlpha (0.35f);
    g.setFont (bold (9.2f));
    g.setColour (wideCaption);
    drawLine (g, "CENTER + TWO PERFORMANCES", rect (788, 176, 164, 14), Justification::centred);
    drawLine (g, "DEFAULT + SELECTED VAR", rect (788, 190, 164, 14), Justification::centred);
    // This caption keeps its full colour while the card's other texts are faded.
    g.setColour (secondary);
    drawLine (g, "VARIATIONS", rect (855, 448, 95, 14), Justification::centred);

    for (auto box : { area::intensityBox, area::timingBox, area::widthBox })
        fillAndOutline (g, box, 7.0f, fieldFill, controlOutline, 1.0f);
    fillAndOutline (g, area::sideBox, 7.0f, wideOn ? fieldFill : fieldFill.withAlpha (0.45f),
                    wideOn ? controlOutline : controlOutline.withAlpha (0.4f), 1.0f);

    // The boxes are filled first, since the fill would otherwise cover these texts.
    g.setFont (bold (15.0f));
    g.setColour (accent);
    drawLine (g, ui::percentText (values.intensity), area::intensityBox, Justification::centred);
    drawLine (g, ui::timingText (values.timing), area::timingBox, Justification::centred);
    drawLine (g, ui::percentText (values.width), area::widthBox, Justification::centred);
    g.setColour (wideOn ? accent : secondary.withAlpha (0.35f));
    drawLine (g, ui::percentText (values.sideLevel), area::sideBox, Justification::centred);

    g.setFont (bold (9.0f));
    g.setColour (secondary);
    drawLine (g, "100 = REFERENCE", rect (225, 440, 175, 16), Justification::centred);
    drawLine (g, "TIGHT     OFF     LOOSE", rect (410, 440, 175, 16), Justification::centred);
    drawLine (g, ui::widthHint (wideOn), rect (595, 440, 175, 16), Justification::centred);

    g.setFont (bold (9.2f));
    g.setColour (wideCaption);
    drawLine (g, "SIDE LEVEL", rect (780, 448, 70, 14), Justification::centred);
}
