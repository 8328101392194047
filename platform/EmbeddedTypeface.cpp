/*
 * Turns font bytes held in memory into a JUCE typeface whose glyphs FreeType supplies on demand.
 * The constructor copies the bytes, opens a face on the copy and takes the names and ascent from
 * it. Later requests for a character reach loadGlyphIfPossible, which converts the outline to a
 * path, scales it to a font height of one and stores it with its advance and kerning. Live
 * typefaces share one FreeType library, whose mutex is held while a face is opened or closed but
 * not while glyphs are loaded.
 */
#include "platform/EmbeddedTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>

namespace orva {
namespace platform {

namespace {

/** The FreeType library the faces are opened in: made with the first, gone with the last. */
class Library
{
public:
    Library()
    {
        if (FT_Init_FreeType (&library) != 0)
            library = nullptr;
    }

    ~Library()
    {
        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    // The static holds only a weak reference, so the library goes with the last typeface that
    // shares it, and a later call makes a new one.
    static std::shared_ptr<Library> get()
    {
        static std::mutex lock;
        static std::weak_ptr<Library> current;

        // Held over both the check and the creation, so two threads making the first typeface at
        // once get the same library.
        const std::lock_guard<std::mutex> sl (lock);
        auto l = current.lock();

        if (l == nullptr)
            current = l = std::make_shared<Library>();

        return l;
    }

    // opening and closing faces changes the library: one thread at a time
    std::mutex faceLock;
    FT_Library library = nullptr;
};

class Typeface : public juce::CustomTypeface
{
public:
    // An early return leaves face null. The destructor and loadGlyphIfPossible both test for that,
    // so a font that failed to open still gives an object that can be asked for glyphs and
    // destroyed.
    Typeface (const void* data, size_t numBytes)
        : library (Library::get()), fontData (data, numBytes)
    {
        if (library->library == nullptr)
            return;

        {
            const std::lock_guard<std::mutex> sl (library->faceLock);

            // Opened on the member copy, not on the caller's pointer, because FreeType keeps
            // reading the buffer until the face is closed.
            if (FT_New_Memory_Face (library->library, static_cast<const FT_Byte*> (fontData.getData()), (FT_Long) fontData.getSize(), 0, &face) != 0)
            {
                face = nullptr;
                return;
            }
        }

        // A font without a Unicode map, such as a symbol font, gets its first map instead, so that
        // character lookups have something to go through.
        if (FT_Select_Charmap (face, ft_encoding_unicode) != 0 && face->num_charmaps > 0)
            FT_Set_Charmap (face, face->charmaps[0]);

        // The descender is normally negative, so the difference is the full height: 800 and -200
        // give 1000, and an ascent of 0.8.
        setCharacteristics (face->family_name, face->style_name,
                            (float) face->ascender / (float) (face->ascender - face->descender), L' ');
    }

    ~Typeface() override
    {
        if (face != nullptr)
        {
            // The face is closed in the destructor's body, before the members go, because
            // FT_Done_Face still needs the library and the font bytes.
            const std::lock_guard<std::mutex> sl (library->faceLock);
            FT_Done_Face (face);
        }
    }

    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        if (face == nullptr)
            return false;

        const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);

        // Unscaled loading leaves outline and metrics in font units, so no size has to be set on
        // the face and one scale serves both.
        if (FT_Load_Glyph (face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
            || face->glyph->format != ft_glyph_format_outline)
            return false;

        const auto scale = 1.0f / (float) (face->ascender - face->descender);
        juce::Path shape;

        if (! getGlyphShape (shape, face->glyph->outline, scale))
            return false;

        // Stored before the kerning, because addKerningPair attaches each pair to the glyph of its
        // first character.
        addGlyph (character, shape, (float) face->glyph->metrics.horiAdvance * scale);

        if ((face->face_flags & FT_FACE_FLAG_KERNING) != 0)
            addKerning ((juce::uint32) character, glyphIndex);

        return true;
    }

private:
    // The outline as a path, point by point as the framework's typefaces take it.
    static bool getGlyphShape (juce::Path& shape, const FT_Outline& outline, float scaleX)
    {
        // Font outlines have y running upwards and JUCE paths have it running downwards, hence the
        // change of sign.
        const auto scaleY = -scaleX;
        const auto* contours = outline.contours;
        const auto* tags = outline.tags;
        const auto* points = outline.points;

        for (int c = 0; c < outline.n_contours; ++c)
        {
            // contours holds the index of each contour's last point: ends of 3 and 7 give the
            // ranges 0 to 3 and 4 to 7.
            const int startPoint = c == 0 ? 0 : contours[c - 1] + 1;
            const int endPoint = contours[c];

            for (int p = startPoint; p <= endPoint; ++p)
            {
                const auto x = scaleX * (float) points[p].x;
                const auto y = scaleY * (float) points[p].y;

                if (p == startPoint)
                {
                    // A contour may begin with a control point. The path then starts at the
                    // contour's last point if that lies on the curve, or else midway between the
                    // two, and the control point is used by the conic branch below.
                    if (FT_CURVE_TAG (tags[p]) == FT_Curve_Tag_Conic)
                    {
                        auto x2 = scaleX * (float) points[endPoint].x;
                        auto y2 = scaleY * (float) points[endPoint].y;

                        if (FT_CURVE_TAG (tags[endPoint]) != FT_Curve_Tag_On)
                        {
                            x2 = (x + x2) * 0.5f;
                            y2 = (y + y2) * 0.5f;
                        }

                        shape.startNewSubPath (x2, y2);
                    }
                    else
                    {
                        shape.startNewSubPath (x, y);
                    }
                }

                if (FT_CURVE_TAG (tags[p]) == FT_Curve_Tag_On)
                {
                    if (p != startPoint)
                        shape.lineTo (x, y);
                }
                else if (FT_CURVE_TAG (tags[p]) == FT_Curve_Tag_Conic)
                {
                    const int next = p == endPoint ? startPoint : p + 1;
                    auto x2 = scaleX * (float) points[next].x;
                    auto y2 = scaleY * (float) points[next].y;

                    // Two conic points in a row imply a curve point halfway between them: controls
                    // at 0 and 10 end this curve at 5, and the second control starts the next one.
                    // A real end point is skipped instead, or it would be drawn again as a line.
                    if (FT_CURVE_TAG (tags[next]) == FT_Curve_Tag_Conic)
                    {
                        x2 = (x + x2) * 0.5f;
                        y2 = (y + y2) * 0.5f;
                    }
                    else
                    {
                        ++p;
                    }

                    shape.quadraticTo (x, y, x2, y2);
                }
                else if (FT_CURVE_TAG (tags[p]) == FT_Curve_Tag_Cubic)
                {
                    const int next1 = p + 1;
                    const int next2 = p == endPoint - 1 ? startPoint : p + 2;

                    // A cubic needs two controls and an end point, which may wrap round to the
                    // contour's start. The test of p comes first, so tags isn't read beyond the
                    // contour.
                    if (p >= endPoint || FT_CURVE_TAG (tags[next1]) != FT_Curve_Tag_Cubic || FT_CURVE_TAG (tags[next2]) != FT_Curve_Tag_On)
                        return false;

                    shape.cubicTo (x, y, scaleX * (float) points[next1].x, scaleY * (float) points[next1].y,
                                   scaleX * (float) points[next2].x, scaleY * (float) points[next2].y);
                    p += 2;
                }
            }

            shape.closeSubPath();
        }

        return true;
    }

    // The kerning of the glyph against every glyph of the face that follows it.
    void addKerning (juce::uint32 character, FT_UInt glyphIndex)
    {
        const auto height = (float) (face->ascender - face->descender);
        FT_UInt rightGlyphIndex = 0;
        auto rightCharCode = FT_Get_First_Char (face, &rightGlyphIndex);

        // Glyph index 0 marks the end of the character map. The whole map is walked again for each
        // glyph loaded.
        while (rightGlyphIndex != 0)
        {
            FT_Vector kerning;

            if (FT_Get_Kerning (face, glyphIndex, rightGlyphIndex, ft_kerning_unscaled, &kerning) == 0 && kerning.x != 0)
                addKerningPair ((juce::juce_wchar) character, (juce::juce_wchar) rightCharCode, (float) kerning.x / height);

            rightCharCode = FT_Get_Next_Char (face, rightCharCode, &rightGlyphIndex);
        }
    }

    std::shared_ptr<Library> library;
    juce::MemoryBlock fontData;   // FreeType reads the face from it
    FT_Face face = nullptr;
};

} // namespace

juce::Typeface::Ptr createTypefaceFromData (const void* data, size_t numBytes)
{
    return new Typeface (data, numBytes);
}

} // namespace platform
} // namespace orva
