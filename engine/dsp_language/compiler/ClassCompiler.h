#pragma once

#include "engine/dsp_language/compiler/CodeGenerator.h"
#include "engine/dsp_language/compiler/Parser.h"
#include "engine/dsp_language/compiler/Scopes.h"
#include "engine/core/debug/ApiProvider.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tamo
{
namespace jit
{

class ClassCompiler;

namespace Operations
{

/** What a syntax-tree inliner receives: the call to replace; it leaves the
    statement that takes the call's place. */
struct SyntaxTreeInlineData : public InlineData
{
    bool isHighLevel() const override { return true; }

    Statement::Ptr call;
    Statement::Ptr replacement;
};

/** A struct definition; child 0 is its body. */
class ClassStatement : public Statement
{
public:
    ClassStatement (Location l, ComplexType::Ptr type, Statement::Ptr body);

    TypeDesc getTypeInfo() const override { return TypeDesc (Types::Dynamic); }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
    juce::ValueTree toValueTree() const override;

    ComplexType::Ptr structType;
};

/** One or more variables of a complex type; child 0 is an initial value. */
class ComplexTypeDefinition : public Expression
{
public:
    ComplexTypeDefinition (Location l, const juce::Array<QualifiedId>& ids, const TypeDesc& type);

    TypeDesc getTypeInfo() const override { return type; }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
    juce::ValueTree toValueTree() const override;

    juce::Array<QualifiedId> ids;
    TypeDesc type;

    /** The "= { ... }" values, or null. */
    InitialiserList::Ptr initialiser;
};

/** A function definition: its header, and the text of its body until pass 10
    parses it and pass 11 turns it into machine code. */
class Function : public Statement
{
public:
    Function (Location l, const Symbol& s);
    ~Function() override;

    TypeDesc getTypeInfo() const override { return description.returnType; }
    Statement::Ptr clone (Location l) const override;
    juce::Identifier getStatementId() const override;
    juce::ValueTree toValueTree() const override;
    void process (BaseCompiler* compiler, BaseScope* scope) override;

    enum class CompileState
    {
        NotChecked,
        Checking,
        Checked,
        Compiled
    };

    const char* bodyText = nullptr;
    int bodyLength = 0;
    FunctionDesc description;
    juce::StringArray parameterNames;
    Symbol symbol;
    SyntaxTree::Ptr body;
    std::unique_ptr<FunctionScope> bodyScope;
    CompileState compileState = CompileState::NotChecked;

    /** The function's node in the class's code; its label is the entry. */
    asmjit::FuncNode* node = nullptr;

    /** The struct of a member function, which takes its object's address first. */
    ComplexType::Ptr memberOf;

    StructType* getOwnerStruct() const;

    /** An inliner that copies the parsed body into an inlined block at the
        call; for a call on an object, the members it names become that
        object's members. */
    Inliner::Ptr createSyntaxTreeInliner() const;

    /** Turns the references that resolved to the struct's members into
        member accesses on copies of the object. */
    static void bindMembersToObject (Statement& block, const StructType& type, const Expression& object);

    /** The machine signature of the function, as a node of the class's code;
        fails for types that compiled code can't take or give. */
    void createNode (asmjit::x86::Compiler& cc);

    /** Fits the types of the parsed body (once); the class functions it calls
        are checked first. */
    void checkBody (ClassCompiler& compiler);

    /** The machine code of the checked body, into the class's code. */
    void emitBody (ClassCompiler& compiler);

private:
    void parseBody (BaseCompiler* compiler, BaseScope* scope);
};

} // namespace Operations

//==============================================================================
/** Reads the top level of a class source: namespaces, aliases, structs,
    constants, class variables and function headers. Bodies are only
    recorded, up to their closing brace. */
class NewClassParser : public BlockParser
{
public:
    using BlockParser::BlockParser;

    StatementPtr parseStatement() override;

    /** Statements up to "}" or the end of the text, in a new tree. */
    SyntaxTree::Ptr parseStatementList();

private:
    void parseUsing();
    StatementPtr parseSubclass();
    StatementPtr parseComplexTypeDefinition();
    StatementPtr parseVariableOrFunction();
    StatementPtr parseFunction (const Symbol& s);
};

//==============================================================================
/** The result of one compilation: the class scope with the runtime that holds
    the machine code, the top-level functions, and what the code refers to.
    Shared by JitObject handles; the code stays valid while one is held. */
class JitCompiledFunctionClass : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<JitCompiledFunctionClass>;

    JitCompiledFunctionClass (BaseScope* parentScope, const QualifiedId& instanceId);
    ~JitCompiledFunctionClass() override;

    /** What the class's code recorded instead of faulting; clear it before a call. */
    RuntimeErrorRecord& getRuntimeErrors() const noexcept { return classScope->getRuntimeErrors(); }

    /** The top-level function of that last name component; empty when none. */
    FunctionDesc getFunction (const QualifiedId& id) const;
    juce::Array<QualifiedId> getFunctionIds() const;

    ClassScope* getClassScope() const noexcept { return classScope.get(); }

    juce::Array<FunctionDesc> functions;

    /** Objects the machine code addresses; released after the code. */
    juce::ReferenceCountedArray<juce::ReferenceCountedObject> keptAlive;

    /** The editor's entries of the class, as JitObject::rebuildDebugInformation()
        last filled them; the thread that compiles reads and writes them. */
    juce::Array<orva::DebugInformationBase::Ptr> debugInformation;

private:
    std::unique_ptr<ClassScope> classScope;
};

//==============================================================================
/** Compiles one source as one class: parses it, runs the class passes in
    their order, parses and compiles every function. Never throws: a failure
    of any kind becomes the error message (and an "ERROR: " log line). */
class ClassCompiler : public BaseCompiler,
                      public CallResolver
{
public:
    ClassCompiler (BaseScope* parentScope, NamespaceHandler& handler, const QualifiedId& instanceId = {});
    ~ClassCompiler() override;

    /** The class of the compilation, also after a failure; owned by the caller. */
    JitCompiledFunctionClass* compileClass (const juce::String& code);

    /** The pass ids in the order the class passes run. */
    static const juce::Array<Pass>& getClassPassOrder();

    juce::String errorMessage;

    /** The listing of the last class's machine code, written on the first
        request (the code is kept for it until the next compilation). */
    juce::String getAssembly() const;

    /** Told of every class pass before it runs (for tests). */
    std::function<void (Pass)> passListener;

    JitCompiledFunctionClass* getCurrentClass() const noexcept { return lastResult.get(); }
    SyntaxTree::Ptr getSyntaxTree() const { return syntaxTree; }

    //==============================================================================
    void addRootCandidates (const QualifiedId& id, juce::Array<const FunctionDesc*>& candidates) override;

    /** Checks the callee first; "Can't call f recursively" at the call when
        the callee is being checked (it calls its caller, or itself). */
    const FunctionDesc& prepareRootCall (const FunctionDesc& callee, const Operations::Statement& call) override;
    asmjit::Label getRootLabel (const FunctionDesc& callee, const Operations::Statement& call) override;
    Operations::Statement* getRootBody (const FunctionDesc& callee) override;
    StructType* getOwnerStruct (const FunctionDesc& f) override;
    bool isClassFunction (const FunctionDesc& f) override;

    /** The code of the class being compiled, while its functions are; else null. */
    asmjit::x86::Compiler* getAssembler() const noexcept { return assembler; }
    std::vector<PendingComment>& getPendingComments() noexcept { return pendingComments; }

private:
    void runCompilation (const juce::String& code);

    /** Places the class-level variables in the class data block, in their
        order, each with its initial value (complex ones with their type's
        default values). */
    void allocateClassVariables (ClassScope* scope, Operations::Statement* root);

    /** The values a class variable starts with: its list, a constant, a dyn
        of a span placed before it, or its type's defaults. */
    static InitialiserList::Ptr getInitialValues (Operations::ComplexTypeDefinition& d, const RootClassData& data);

    /** Gives each struct its members (nested structs first) and fixes its layout. */
    void layoutStructs (Operations::Statement* s);
    void layoutStruct (Operations::ClassStatement& c);

    /** The functions of the class in source order, and their indexes by the
        text of their name's last component. */
    juce::Array<Operations::Function*> classFunctions;
    std::unordered_map<const void*, std::vector<int>> functionsByName;

    const std::vector<int>* getFunctionsNamed (const QualifiedId& id) const;

    /** All functions into one piece of code: the bodies checked in pass 10
        (the ones a function calls before it, as far as names tell, so that
        checks hardly ever nest) are emitted, finalised and added to the
        runtime at once. */
    void compileFunctions();
    void checkFunctionsInCallOrder();

    /** The end of pass 10: the functions' machine-code nodes, then their
        bodies checked (with their optimisations) in call order. */
    void checkFunctions();

    Operations::Function* findFunction (const FunctionDesc& f) const;

    /** How many function checks run inside each other now, and the most allowed. */
    int checkDepth = 0;
    static constexpr int maxCheckDepth = 64;

    asmjit::x86::Compiler* assembler = nullptr;

    /** The texts of the listing's comments once written, and those still to write. */
    mutable juce::StringArray codeComments;
    mutable std::vector<PendingComment> pendingComments;

    /** The last class's code, for its listing. */
    std::unique_ptr<asmjit::CodeHolder> lastCode;
    std::unique_ptr<asmjit::x86::Compiler> lastAssembler;
    mutable juce::String assembly;
    mutable bool assemblyWritten = false;

    void releaseCode();

    BaseScope* parentScope;
    QualifiedId instanceId;
    std::unique_ptr<JitCompiledFunctionClass> lastResult;
    SyntaxTree::Ptr syntaxTree;
    juce::String source;
};

//==============================================================================
/** A handle to a compiled class; copies share it. */
class JitObject : public orva::ApiProviderBase
{
public:
    JitObject() = default;
    explicit JitObject (JitCompiledFunctionClass::Ptr c) : compiledClass (c) {}

    FunctionDesc operator[] (const juce::Identifier& name) const;
    FunctionDesc getFunction (const QualifiedId& id) const;

    bool isValid() const noexcept { return compiledClass != nullptr; }
    JitCompiledFunctionClass* getClass() const noexcept { return compiledClass.get(); }

    /** The class's run-time error record; null without a class. */
    RuntimeErrorRecord* getRuntimeErrors() const noexcept
    {
        return compiledClass != nullptr ? &compiledClass->getRuntimeErrors() : nullptr;
    }

    /** The ids of the compiled functions; empty without a class. */
    juce::Array<QualifiedId> getFunctionIds() const;

    /** Fills the class's editor entries: the language's fixed ones (types,
        templates, Console, Buffer), then the class variables and the
        functions of the source. Nothing without a class. */
    void rebuildDebugInformation();

    /** The API tree of the class's root data with the documentation tree of
        "Console" as its last child; an empty tree without a class. */
    juce::ValueTree createApiTree() const;

    /** The entries of the last rebuildDebugInformation(). */
    int rowCount() const override;
    orva::DebugInformationBase::Ptr rowAt (int index) const override;
    void typeColourAndLetter (int typeNumber, juce::Colour& colour, char& letter) const override;

private:
    JitCompiledFunctionClass::Ptr compiledClass;
};

//==============================================================================
/** The front door: binds source texts to one global scope. Compiling gives a
    JitObject and leaves one error text ("Line n: ...") or none. */
class Compiler
{
public:
    explicit Compiler (GlobalScope& memory);
    ~Compiler();

    JitObject compileJitObject (const juce::String& code);
    juce::String getErrorMessage() const { return classCompiler->errorMessage; }
    juce::String getAssemblyCode() const { return classCompiler->getAssembly(); }

    /** The dump of the last class tree; empty when there is none. */
    juce::String dumpSyntaxTree() const;

    /** An equal registered type, or the given one after registering it. */
    ComplexType::Ptr registerExternalComplexType (ComplexType::Ptr type) { return handler.addOrFindComplexType (type); }

    /** Adds the type to the registered ones without looking for an equal one. */
    void appendComplexType (ComplexType::Ptr type) { handler.appendComplexType (type); }

    /** The types every source may use: sfloat, sdouble, PrepareSpecs,
        OrvaEvent and container::chain. Before compiling; a second call
        keeps the types of the first. */
    void registerBuiltinTypes();
    ComplexType::Ptr getComplexType (const QualifiedId& id) const { return handler.getComplexType (id); }

    /** Log lines go to the handler, which also joins the scope's debug handlers. */
    void setDebugHandler (DebugHandler* h);

    ClassCompiler& getClassCompiler() noexcept { return *classCompiler; }
    NamespaceHandler& getNamespaceHandler() noexcept { return handler; }

private:
    GlobalScope& memory;
    NamespaceHandler handler;
    juce::String code;
    std::unique_ptr<ClassCompiler> classCompiler;

    JUCE_DECLARE_NON_COPYABLE (Compiler)
};

//==============================================================================
/** The natives behind the event type's getters and setters in compiled
    code: each reads or writes one byte of the 16-byte event record (type,
    channel, number, value, ...). */
namespace EventNatives
{
/** Byte 1, 0 to 255. */
int getChannel (void* event) noexcept;
/** Byte 2, 0 to 255. */
int getNoteNumber (void* event) noexcept;
/** Byte 3, 0 to 255. */
int getVelocity (void* event) noexcept;

/** Byte 1: the value's low byte. */
void setChannel (void* event, int value) noexcept;
/** Byte 3: the value's low byte. */
void setVelocity (void* event, int value) noexcept;
/** Byte 2: the value's low byte, 127 when its top bit is set. */
void setNoteNumber (void* event, int value) noexcept;
} // namespace EventNatives

} // namespace jit
} // namespace tamo
