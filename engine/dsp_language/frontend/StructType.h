#pragma once

#include "engine/dsp_language/frontend/FunctionClass.h"
#include "engine/dsp_language/frontend/InitialiserList.h"

namespace tamo
{
namespace jit
{

/** Two blanks per level. */
juce::String getIndentation (int level);

/** Appends one dump line of a built-in value: its type and name, value,
    size, offset from dataStart and absolute address, and " (Unaligned!)"
    when the offset is not a multiple of the size. */
void dumpValueLine (juce::String& text, int level, const juce::String& name, void* dataStart,
                    void* valueAddress, uint64_t byteSize, int typeId);

//==============================================================================
/** A struct: named members laid out one after another, member functions
    given by native code and default values.

    Members are added by the class statement or, for a native record, with
    addExternalMember; finaliseLayout then fixes every member's offset once.
    A member's padding is the running offset modulo its alignment (not the
    distance to the next multiple), which is how the native records described
    to the language are laid out.
*/
class StructType : public ComplexType
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<StructType>;

    struct Member
    {
        uint64_t offset = 0;
        uint64_t padding = 0;
        juce::Identifier id;
        TypeDesc typeInfo;
        InitialiserList::Ptr defaultValues;
    };

    explicit StructType (const QualifiedId& id);

    uint64_t getByteSize() const override;
    uint64_t getAlignment() const override;
    void finaliseLayout() override;
    void dumpData (juce::String& text, int& level, void* dataStart, void* objectAddress) const override;
    juce::Result initialise (void* objectAddress, InitialiserList::Ptr list) override;
    InitialiserList::Ptr makeDefaultInitialiserList() const override;
    void registerSymbols (NamespaceHandler& handler) override;
    bool forEach (const TypeCallback& callback, ComplexType::Ptr targetType, void* objectAddress) override;
    FunctionClass* getFunctionClass() override;
    juce::String makeTypeName() const override { return id.toString(); }

    //==============================================================================
    /** Appends a member; its layout is fixed by finaliseLayout. */
    void addMember (const juce::Identifier& name, const TypeDesc& type, InitialiserList::Ptr defaultValues = nullptr);

    /** Describes a field of a native record: an int, double or float member
        whose default is the field's current value. */
    void addExternalMember (const juce::Identifier& name, const void* record, const int* field);
    void addExternalMember (const juce::Identifier& name, const void* record, const double* field);
    void addExternalMember (const juce::Identifier& name, const void* record, const float* field);

    /** A void member function with one int parameter (Param1) and the native pointer. */
    void addExternalMemberFunction (const juce::Identifier& name, void* nativeFunction);

    void addMemberFunction (const FunctionDesc& f) { memberFunctions.add (f); }

    /** The first member function with f's return and argument types gets the pointer. */
    bool setMemberFunctionPointer (const FunctionDesc& f, void* nativeFunction);

    /** offset + padding; 0 for a name that no member has. */
    uint64_t getMemberOffset (const juce::Identifier& name) const;

    /** The member's type; a dynamic type for a name that no member has. */
    TypeDesc getMemberTypeInfo (const juce::Identifier& name) const;
    ComplexType::Ptr getMemberComplexType (const juce::Identifier& name) const;
    bool isNativeMember (const juce::Identifier& name) const;
    bool hasMember (const juce::Identifier& name) const;

    /** Replaces the member's default list; false when there is no such member. */
    bool setDefaultValue (const juce::Identifier& name, InitialiserList::Ptr defaultList);

    int getNumMembers() const noexcept { return members.size(); }
    const Member* getMember (int index) const { return members[index]; }
    const QualifiedId& getId() const noexcept { return id; }
    bool isExternalLayout() const noexcept { return isExternal; }
    const juce::Array<FunctionDesc>& getMemberFunctions() const noexcept { return memberFunctions; }

    /** The complex type's alignment, else the built-in size; never 0. */
    static uint64_t getMemberAlignment (const Member& m);
    static void* getMemberAddress (const Member& m, void* objectAddress);

private:
    const Member* findMember (const juce::Identifier& name) const;
    void addNativeMember (const juce::Identifier& name, const void* record, const void* field,
                          int typeId, const juce::var& value);

    QualifiedId id;
    juce::Array<FunctionDesc> memberFunctions;
    juce::OwnedArray<Member> members;
    bool isExternal = false;
};

} // namespace jit
} // namespace tamo
