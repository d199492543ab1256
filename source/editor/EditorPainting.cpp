#include "editor/PluginEditor.h"

#include "editor/EditorLayout.h"
#include "editor/EditorReadouts.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "processor/PluginProcessor.h"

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
    fillAndOutline (g, r, h * 0.5f, ui::colourOf (palette::cardFill), ui::colourOf (palette::controlOutline), 1.0f);

    g.setColour (dot);
    g.fillEllipse (r.getX() + 11.0f, r.getY() + h * 0.5f - 3.0f, 6.0f, 6.0f);

    g.setColour (ui::colourOf (palette::textPrimary));
    g.setFont (bold (12.5f));
    const float textWidth = juce::jmax (juce::jmax (r.getWidth() - 24.0f, 0.0f) - 8.0f, 0.0f);
    drawLine (g, text, rect (r.getX() + 24.0f, r.getY(), textWidth, h), Justification::centredLeft);
}
} // namespace

void TarnDoublerAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The letterbox margins too, before the design transform.
    g.fillAll (ui::colourOf (palette::windowBackground));
    g.addTransform (ui::DesignSpace::forEditorSize (getWidth(), getHeight()).toTransform());

    const int inputChannels = processorRef.getTotalNumInputChannels();
    const bool wideOn = wideButton.getToggleState();

    paintHeader (g);

    drawPill (g, rect (742, 23, 116, 32), ui::inputPillText (inputChannels), ui::colourOf (palette::positive));
    if (isBoundToAra())
        drawPill (g, rect (868, 23, 108, 32), "ARA", ui::colourOf (palette::positive));
    else
        drawPill (g, rect (868, 23, 108, 32),
                  ui::latencyText (processorRef.getReportedLatencySamples(), processorRef.getPreparedSampleRate()),
                  ui::colourOf (palette::accent));

    fillAndOutline (g, rect (20, 108, 960, 424), 12.0f, ui::colourOf (palette::panelFill),
                    ui::colourOf (palette::controlOutline), 1.2f);

    paintCards (g, wideOn);
    paintAlgorithmCard (g, currentMode(), inputChannels);
    paintControlCards (g, wideOn);

    g.setColour (ui::colourOf (palette::cardOutline));
    g.fillRect (rect (20, 554, 960, 1));
    g.setColour (ui::colourOf (palette::textSecondary));
    g.setFont (bold (10.5f));
    drawLine (g, "SECOND PERFORMANCE  |  CONTINUOUS HUMAN TIMING", rect (24, 566, 420, 18), Justification::centredLeft);
    drawLine (g, "TARNQV", rect (900, 566, 76, 18), Justification::centredRight);
}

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
    drawLine (g, "HUMAN PERFORMANCE DOUBLER  |  " JucePlugin_VersionString, rect (0, 76, 1000, 18), Justification::centred);
}

void TarnDoublerAudioProcessorEditor::paintCards (juce::Graphics& g, bool wideOn)
{
    const auto cardFill = ui::colourOf (palette::cardFill);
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
    drawLine (g, ui::modeName (uiMode), rect (52, 410, 151, 22), Justification::centredLeft);

    g.setColour (secondary);
    g.setFont (regular (9.2f));
    g.drawFittedText (ui::modeDescription (uiMode), { 52, 434, 151, 34 }, Justification::topLeft, 2, 0.0f);

    g.setColour (ui::colourOf (palette::accent));
    g.fillRoundedRectangle (rect (52, 480, 56, 3), 1.5f);

    g.setColour (secondary);
    g.setFont (bold (9.2f));
    drawLine (g, ui::inputUseText (inputChannels), rect (112, 472, 90, 20), Justification::centredLeft);
}

void TarnDoublerAudioProcessorEditor::paintControlCards (juce::Graphics& g, bool wideOn)
{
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
    g.setColour (secondary);
    drawLine (g, "VARIATIONS", rect (855, 448, 95, 14), Justification::centred);

    const auto intensityBox = rect (245, 398, 135, 36);
    const auto timingBox = rect (430, 398, 135, 36);
    const auto widthBox = rect (615, 398, 135, 36);
    const auto sideBox = rect (802, 398, 136, 36);
    for (auto box : { intensityBox, timingBox, widthBox })
        fillAndOutline (g, box, 7.0f, fieldFill, controlOutline, 1.0f);
    fillAndOutline (g, sideBox, 7.0f, wideOn ? fieldFill : fieldFill.withAlpha (0.45f),
                    wideOn ? controlOutline : controlOutline.withAlpha (0.4f), 1.0f);

    g.setFont (bold (15.0f));
    g.setColour (accent);
    drawLine (g, ui::percentText (ui::roundedValue (intensityKnob.getValue())), intensityBox, Justification::centred);
    drawLine (g, ui::timingText (ui::roundedValue (timingKnob.getValue())), timingBox, Justification::centred);
    drawLine (g, ui::percentText (ui::roundedValue (widthKnob.getValue())), widthBox, Justification::centred);
    g.setColour (wideOn ? accent : secondary.withAlpha (0.35f));
    drawLine (g, ui::percentText (ui::roundedValue (sideLevelKnob.getValue())), sideBox, Justification::centred);

    g.setFont (bold (9.0f));
    g.setColour (secondary);
    drawLine (g, "100 = REFERENCE", rect (225, 440, 175, 16), Justification::centred);
    drawLine (g, "TIGHT     OFF     LOOSE", rect (410, 440, 175, 16), Justification::centred);
    drawLine (g, ui::widthHint (wideOn), rect (595, 440, 175, 16), Justification::centred);

    g.setFont (bold (9.2f));
    g.setColour (wideCaption);
    drawLine (g, "SIDE LEVEL", rect (780, 448, 70, 14), Justification::centred);
}
