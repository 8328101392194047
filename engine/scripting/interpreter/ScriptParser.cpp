// Statement and expression parser with name resolution, and the declaration
// pre-pass that announces namespaces, constants and registers.

#include "engine/scripting/interpreter/ScriptNames.h"
#include "engine/scripting/interpreter/ScriptParser.h"
#include "engine/scripting/interpreter/ScriptStack.h"

namespace orva
{

namespace script_parser_detail
{
// Searches the table from the start and gives -1 when the name is missing. parseNamedFactor puts
// the index found here into ConstReference nodes, so the table may grow while a tree built on it
// is alive, but its entries must keep their places.
int indexOfConstant (const HeldVarTable& table, const juce::Identifier& id) noexcept
{
    for (int i = 0; i < table.size(); ++i)
        if (table.getName (i) == id)
            return i;

    return -1;
}

// A recursive descent counts this much; a link of a left-associative chain counts one.
constexpr int recursionWeight = 4;
} // namespace script_parser_detail

/** Bounds how deeply expressions, blocks and statements nest, so that neither
    the parse nor the evaluation of the tree can overflow the stack. */
struct Root::ScriptParser::DepthGuard
{
    // The weight is what this guard takes from the shared budget at once: recursionWeight in a
    // method that can come back to itself through nesting, 0 in an operator loop that adds its
    // links one by one.
    DepthGuard (ScriptParser& p, int weight) : parser (p)
    {
        add (weight);
    }

    // Gives back the sum of what this guard added, so neighbouring expressions do not add up:
    // parser.depth follows how deep the parse stands, not how much text it has read.
    ~DepthGuard() { parser.depth -= amount; }

    // Raises the guard's own sum and the parser's counter together, then tests the limit. A pair
    // of round brackets passes through parseExpression and parseUnary, with a weight of 4 each, so
    // it costs 8 units of the maxNestingDepth * 4 available, while one more link in a chain such
    // as a + b + c costs 1.
    void add (int weight)
    {
        // The sum goes up before the test, so when a later add() throws, the destructor still
        // subtracts exactly what was added.
        amount += weight;
        parser.depth += weight;

        // The counter depends on the text alone, whereas the stack test also covers a parse that
        // was started when the native stack was already deep.
        if (parser.depth > maxNestingDepth * script_parser_detail::recursionWeight || ScriptStack::isExhausted())
            parser.location.throwError ("Nesting too deep");
    }

    ScriptParser& parser;
    int amount = 0;
};

// Parsing starts with the root as the current namespace; parseNamespace switches to another one
// for the length of its block.
Root::ScriptParser::ScriptParser (const juce::String& code, const juce::String& externalFile, OrvaSpecialData* root)
    : ScriptTokeniser (code, externalFile), rootNamespace (root), currentNamespace (root)
{
}

// Adds the code to a text set that already exists, so that several parsers can share it. textSet
// is dereferenced here and must not be null.
Root::ScriptParser::ScriptParser (SourceTexts::Ptr textSet, const juce::String& code, const juce::String& externalFile, OrvaSpecialData* root)
    : ScriptTokeniser (textSet, textSet->add (code, externalFile)), rootNamespace (root), currentNamespace (root)
{
}

//==============================================================================
void Root::ScriptParser::preParseDeclarations (const juce::String& code, const juce::String& externalFile)
{
    using namespace ScriptTokens;

    // Empty code announces nothing, and no recording is handed to the main pass.
    if (code.isEmpty())
        return;

    // the pre-pass of this parser's own text reads every token once for both passes
    const juce::ScopedValueSetter<int> nesting (preParseDepth, preParseDepth + 1);
    // The parser's own text is recognised by the address of its characters, not by their content.
    // An equal text in another buffer, or a call made while another pre-pass is running
    // (preParseDepth is then 2 or more), is scanned without a recording.
    const bool ownText = preParseDepth == 1 && code.getCharPointer() == location.getProgram().getCharPointer()
                         && externalFile == location.getExternalFile();

    ScriptTokeniser it = ownText ? ScriptTokeniser (texts, *location.text) : ScriptTokeniser (code, externalFile);

    // Recording has to be switched on before the loop moves on, because the main pass replays the
    // tokens from the beginning of the text.
    if (ownText)
        it.startRecording();
    else
        it.storeIdentifiers = false;
    // Receives the declarations that the scan finds: the root, or the namespace whose braces are
    // open at that point.
    JavascriptNamespace* ns = rootNamespace;
    // Counts open braces to find the end of a namespace. For "namespace A { inline function f() {
    // } }" it goes 1, 2, 1, 0, and ns returns to the root at 0, not at the end of the function
    // body.
    int braceDepth = 0;

    // No tree is built here. The loop announces names, so that parseNamedFactor can later bind a
    // use to a constant, register or inline function whose declaration stands further down in the
    // text. Tokens that declare nothing are passed over by the last branch.
    while (it.currentType != eof)
    {
        const auto t = it.currentType;

        if (t == namespace_)
        {
            // parseNamespace relies on this rule: after a block it goes back to the root, not to
            // an enclosing namespace.
            if (ns != rootNamespace)
                it.location.throwError ("Nesting of namespaces is not allowed");

            it.skip();
            const auto name = it.getCurrentIdentifier();

            // The search covers what has been announced to this root so far, so a namespace cannot
            // be reopened by a second block of the same name.
            if (rootNamespace->findNamespace (name) != nullptr)
                it.location.throwError ("Duplicate namespace " + name.toString());

            auto* newNamespace = new JavascriptNamespace (name);
            newNamespace->declarationFile = externalFile;
            newNamespace->declarationOffset = it.location.getOffset();
            rootNamespace->namespaceList.add (newNamespace);
            // From here to the matching brace, declarations go to the new namespace. The scan
            // still stands on the name, which the last branch of the loop skips.
            ns = newNamespace;
        }
        else if (t == extern_)
        {
            it.skip();

            // Passes over an extern block without announcing anything in it. At global level the
            // block "{ a { b } }" takes braceDepth through 1, 2, 1. The brace met at depth 1 ends
            // this loop unread, and the outer loop then consumes it and brings the depth to 0.
            while (it.currentType != eof && ! (it.currentType == closeBrace && braceDepth == 1))
            {
                if (it.currentType == openBrace)
                    ++braceDepth;
                else if (it.currentType == closeBrace)
                    --braceDepth;

                it.skip();
            }
        }
        else if (t == openBrace)
        {
            it.skip();
            ++braceDepth;
        }
        else if (t == closeBrace)
        {
            it.skip();

            if (--braceDepth == 0)
                ns = rootNamespace;
        }
        else if (t == reg)
        {
            it.skip();
            announceRegister (it, ns);
        }
        else if (t == inline_)
        {
            it.skip();
            announceInlineFunction (it, ns);
        }
        else if (t == include)
        {
            preParseInclude (it);
        }
        else if (t == const_)
        {
            it.match (const_);
            // The word var is optional after const. parseConst accepts the same two forms, and
            // both passes have to agree on them.
            it.acceptIf (var);

            const auto name = it.getCurrentIdentifier();

            // At root level a constant must stand outside all braces. Inside a namespace the depth
            // is at least 1 already, so the test is limited to the root.
            if (ns == rootNamespace && braceDepth != 0)
                it.location.throwError ("const var declaration must be on global level");

            if (name.isNull())
                it.location.throwError ("Expected identifier for const var declaration");

            // Names have to be unique within one namespace, but a namespace and the root may both
            // hold x. Code inside that namespace then finds its own x first.
            if (ns->constantTable.contains (name))
                it.location.throwError ("Duplicate const var declaration.");

            // Reserves the index of the constant with a placeholder value; the real value comes
            // from the ConstVarStatement made in the main pass. The location is added in the same
            // step, so that both lists stay in the same order.
            ns->constantTable.set (name, "undeclared");
            ns->constantSourceLocations.add (it.getCurrentSourceLocation());
        }
        else
        {
            it.skip();
        }
    }

    // A namespace whose closing brace is missing leaves ns away from the root when the text ends.
    if (ns != rootNamespace)
        it.location.throwError ("Parsing error (open namespace)");

    // Hands the recorded tokens to this parser, so that the main pass need not tokenise the text
    // again. A scan that has thrown does not get this far.
    if (ownText)
        replayRecordingOf (it);
}

// Expects the scan to stand on the register's name and leaves it there; the loop in
// preParseDeclarations skips it as an ordinary token.
void Root::ScriptParser::announceRegister (ScriptTokeniser& it, JavascriptNamespace* ns)
{
    const auto name = it.getCurrentIdentifier();
    ns->registerStorage.addRegister (name, juce::var::undefined());
    ns->registerSourceLocations.add (it.getCurrentSourceLocation());

    // Both counts have to grow together. With 3 registers and 3 locations, a name that takes no
    // new slot in the storage leaves 3 against 4, and the definition is reported as an error.
    if (ns->registerStorage.getNumUsed() != ns->registerSourceLocations.size())
    {
        // A namespace with a null id adds no prefix to the message; a register r of namespace A is
        // reported as A.r.
        const auto prefix = ns->namespaceId.isNull() ? juce::String() : ns->namespaceId.toString() + ".";
        it.location.throwError (prefix + name.toString() + ": error at definition");
    }
}

// Reads the head of the function and leaves its body to the scan loop, which counts the braces.
// The object has a name and parameters but no body until parseInlineFunction supplies one. Since
// it exists before the main pass, a call may stand above the definition and still have its
// argument count checked.
void Root::ScriptParser::announceInlineFunction (ScriptTokeniser& it, JavascriptNamespace* ns)
{
    using namespace ScriptTokens;

    // Taken before match() moves on, so that the stored location is that of the word function and
    // not of the name.
    const auto definition = it.getCurrentSourceLocation();
    it.match (function);
    const auto name = it.getCurrentIdentifier();
    it.match (identifier);
    it.match (openParen);

    juce::Array<juce::Identifier> parameters;

    // The list may be empty. A comma right before the bracket is accepted, because the loop
    // condition is tested after it: (a, b,) gives two parameters. At the end of the text match
    // (identifier) throws, so the loop cannot run on.
    while (it.currentType != closeParen)
    {
        parameters.add (it.getCurrentIdentifier());
        it.match (identifier);

        if (it.currentType == closeParen)
            break;

        it.match (comma);
    }

    it.match (closeParen);

    auto* f = new InlineFunction::Object (name, parameters);
    f->definitionLocation = definition;
    ns->inlineFunctionObjects.add (f);
    it.acceptIf (semicolon);
}

//==============================================================================
std::unique_ptr<Root::BlockStatement> Root::ScriptParser::parseStatementSequence()
{
    // Stops at a closing brace or at the end of the text without consuming either. parseBlock
    // takes the brace and so turns a missing one into an error.
    auto b = std::make_unique<BlockStatement> (location);

    while (currentType != ScriptTokens::closeBrace && currentType != ScriptTokens::eof)
        addStatement (*b);

    return b;
}

void Root::ScriptParser::addStatement (BlockStatement& block)
{
    // a statement that begins with one of these words is a lock statement, and only such a one
    const bool isLock = currentType == ScriptTokens::readLock || currentType == ScriptTokens::writeLock;
    // parseStatement moves past the keyword, which is why isLock is read before this call. For the
    // two lock words it returns what parseLockStatement made, and the static_cast below depends on
    // that.
    auto s = parseStatement();

    // Locks are kept in a list of their own, so their position among the other statements of the
    // block is not recorded.
    if (isLock)
        block.lockStatements.emplace_back (static_cast<LockStatement*> (s.release()));
    else
        block.statements.push_back (std::move (s));
}

std::unique_ptr<Root::BlockStatement> Root::ScriptParser::parseBlock()
{
    match (ScriptTokens::openBrace);
    auto b = parseStatementSequence();
    match (ScriptTokens::closeBrace);
    return b;
}

// Picks the form by the first token. acceptIf consumes a keyword before the handler is called, so
// a handler starts at the token after it. Several forms, such as const, break, continue, ++x and
// do loops, do not consume a semicolon after them; it is then read as an empty statement of its
// own.
std::unique_ptr<Root::Statement> Root::ScriptParser::parseStatement()
{
    using namespace ScriptTokens;
    // Bounds nested blocks and also long "else if" ladders: each false branch is parsed inside the
    // if before it, so a ladder goes one statement deeper, or 4 units, with each step.
    DepthGuard guard (*this, script_parser_detail::recursionWeight);

    const auto t = currentType;

    // This test comes first, so a brace at the start of a statement opens a block and cannot begin
    // an object literal.
    if (t == openBrace)                 return parseBlock();
    if (acceptIf (include))             return std::unique_ptr<Statement> (parseInclude());
    if (acceptIf (inline_))             return std::unique_ptr<Statement> (parseInlineFunction());
    if (acceptIf (const_))              return std::unique_ptr<Statement> (parseConst());
    if (acceptIf (var))                 return std::unique_ptr<Statement> (parseVar());
    if (acceptIf (reg))                 return std::unique_ptr<Statement> (parseRegister());
    if (acceptIf (global))              return std::unique_ptr<Statement> (parseGlobal());
    if (acceptIf (local))               return std::unique_ptr<Statement> (parseLocal());
    if (acceptIf (namespace_))          return std::unique_ptr<Statement> (parseNamespace());
    if (acceptIf (if_))                 return std::unique_ptr<Statement> (parseIf());
    if (acceptIf (while_))              return std::unique_ptr<Statement> (parseWhileLoop());
    if (acceptIf (do_))                 return std::unique_ptr<Statement> (parseDoLoop());
    if (acceptIf (for_))                return std::unique_ptr<Statement> (parseForLoop());
    if (acceptIf (return_))             return std::unique_ptr<Statement> (parseReturn());
    if (acceptIf (switch_))             return std::unique_ptr<Statement> (parseSwitchBlock());
    if (acceptIf (break_))              return std::make_unique<BreakStatement> (location);
    if (acceptIf (continue_))           return std::make_unique<ContinueStatement> (location);
    if (acceptIf (function))            return std::unique_ptr<Statement> (parseFunction());
    if (acceptIf (semicolon))           return std::make_unique<Statement> (location);
    if (acceptIf (plusplus))            return std::unique_ptr<Statement> (parsePreIncDec (true));
    if (acceptIf (minusminus))          return std::unique_ptr<Statement> (parsePreIncDec (false));
    if (acceptIf (readLock))            return std::unique_ptr<Statement> (parseLockStatement (true));
    if (acceptIf (writeLock))           return std::unique_ptr<Statement> (parseLockStatement (false));

    // Checks the syntax and that the argument is a literal, then yields an empty statement; the
    // literal itself is not used.
    if (acceptIf (loadJITModule))
    {
        match (openParen);
        match (literal);
        match (closeParen);
        match (semicolon);
        return std::make_unique<Statement> (location);
    }

    if (t == openParen || t == openBracket)
        return expectStatementEnd (parseFactor());

    if (t == identifier || t == literal || t == minus)
        return expectStatementEnd (parseExpression());

    // throwError does not return, which is why the method can end without a value.
    location.throwError ("Found " + getTokenName (t) + " when expecting a statement");
}

// Called after the comma, with the statement made for the name before it. parseVar reads the next
// name and comes back here for a further comma, so "var a, b, c;" becomes a block of a and an
// inner block of b and c. The last parseVar consumes the semicolon.
Root::Statement* Root::ScriptParser::parseDeclarationList (Statement* first)
{
    // Ownership is taken before the guard is made, because the guard can throw and the statement
    // would then leak.
    std::unique_ptr<Statement> firstStatement (first);
    DepthGuard guard (*this, script_parser_detail::recursionWeight);

    auto b = std::make_unique<BlockStatement> (location);
    b->statements.push_back (std::move (firstStatement));
    b->statements.emplace_back (parseVar());
    return b.release();
}

// A var is checked and created as a root variable, even when it stands inside a namespace block;
// currentNamespace plays no part here.
Root::Statement* Root::ScriptParser::parseVar()
{
    // location moves with the tokens, so a copy taken at the name is kept for the node.
    const auto start = location;
    const auto name = parseIdentifier();
    rootNamespace->checkStorageConflict (StorageKind::RootVariable, name, location);

    // Without an initialiser the node gets a plain Expression, the same node that parseFactor
    // makes for the word undefined.
    ExpPtr init (acceptIf (ScriptTokens::assign) ? parseExpression() : new Expression (location));
    std::unique_ptr<Statement> s (new VarStatement (start, name, std::move (init)));

    if (acceptIf (ScriptTokens::comma))
        return parseDeclarationList (s.release());

    match (ScriptTokens::semicolon);
    return s.release();
}

Root::Statement* Root::ScriptParser::parseConst()
{
    acceptIf (ScriptTokens::var);

    const auto start = location;
    const auto name = parseIdentifier();
    rootNamespace->checkStorageConflict (StorageKind::Constant, name, location);

    ExpPtr init (acceptIf (ScriptTokens::assign) ? parseExpression() : new Expression (location));
    // The pre-pass has already entered this name, and ConstReference nodes address the entry by
    // its index. This step changes the placeholder value; the initialiser is evaluated when the
    // statement runs.
    currentNamespace->constantTable.set (name, "uninitialised");
    std::unique_ptr<Statement> s (new ConstVarStatement (start, currentNamespace, name, std::move (init)));

    if (acceptIf (ScriptTokens::comma))
        return parseDeclarationList (s.release());

    // No semicolon is required here; if one follows, parseStatement reads it as an empty
    // statement.
    return s.release();
}

Root::Statement* Root::ScriptParser::parseRegister()
{
    const auto start = location;
    const auto name = parseIdentifier();
    rootNamespace->checkStorageConflict (StorageKind::Register, name, location);

    ExpPtr init (acceptIf (ScriptTokens::assign) ? parseExpression() : new Expression (location));
    // The node is given the address of the namespace's register storage, so the namespace has to
    // outlive the tree.
    std::unique_ptr<Statement> s (new RegisterVarStatement (start, &currentNamespace->registerStorage, name, std::move (init)));

    if (acceptIf (ScriptTokens::comma))
        return parseDeclarationList (s.release());

    match (ScriptTokens::semicolon);
    return s.release();
}

Root::Statement* Root::ScriptParser::parseGlobal()
{
    const auto start = location;
    const auto name = parseIdentifier();

    ExpPtr init (acceptIf (ScriptTokens::assign) ? parseExpression() : new Expression (location));

    // The property is created while parsing, so that parseNamedFactor finds the name as a global
    // from here on. A value that is already there, for instance from an earlier script, is kept
    // until the statement runs.
    if (auto* globals = rootNamespace->globalsObject.get())
        if (! globals->hasProperty (name))
            globals->setProperty (name, juce::var::undefined());

    std::unique_ptr<Statement> s (new GlobalVarStatement (start, name, std::move (init)));

    if (acceptIf (ScriptTokens::comma))
        return parseDeclarationList (s.release());

    match (ScriptTokens::semicolon);
    return s.release();
}

Root::Statement* Root::ScriptParser::parseLocal()
{
    const auto start = location;
    const auto name = parseIdentifier();

    ExpPtr init (acceptIf (ScriptTokens::assign) ? parseExpression() : new Expression (location));
    std::unique_ptr<Statement> s;

    // Inside an inline function the local belongs to that function, otherwise to the callback
    // whose body is being parsed. Anywhere else a local is an error.
    if (currentInlineFunction != nullptr)
    {
        // Entering the name now lets parseNamedFactor bind later uses to this local. The
        // initialiser has been parsed already, so the same name used inside it on first
        // declaration still means what it meant before.
        currentInlineFunction->localProperties.set (name, juce::var::undefined());
        s = std::make_unique<InlineLocalStatement> (start, currentInlineFunction, name, std::move (init));
    }
    else if (auto* callback = rootNamespace->findCallback (currentlyParsedCallback); callback != nullptr && ! currentlyParsedCallback.isNull())
    {
        // The callback counterpart of the step above: the entry is set to an empty value while
        // parsing and makes the name known to the rest of the body.
        callback->localValues.set (name, {});
        s = std::make_unique<CallbackLocalStatement> (start, callback, name, std::move (init));
    }
    else
    {
        location.throwError ("Cannot define local variables outside of inline functions or callbacks.");
    }

    if (acceptIf (ScriptTokens::comma))
        return parseDeclarationList (s.release());

    match (ScriptTokens::semicolon);
    return s.release();
}

Root::Statement* Root::ScriptParser::parseNamespace()
{
    const auto name = parseIdentifier();
    // Looks up the namespace that the pre-pass created, so the text must have been scanned before
    // it is parsed.
    auto* ns = rootNamespace->findNamespace (name);

    if (ns == nullptr)
        location.throwError ("Error at parsing namespace");

    // While the block is parsed, constants and registers are stored in this namespace and names
    // are looked up in it before the root. Going back to the root afterwards is enough, since the
    // pre-pass rejects nested namespaces.
    currentNamespace = ns;
    auto block = parseBlock();
    currentNamespace = rootNamespace;
    return block.release();
}

Root::Statement* Root::ScriptParser::parseIf()
{
    auto s = std::make_unique<IfStatement> (location);
    match (ScriptTokens::openParen);
    s->condition.reset (parseExpression());
    match (ScriptTokens::closeParen);
    s->trueBranch = parseStatement();
    // Both branches are set in any case: without an else, the false branch is an empty statement.
    s->falseBranch = acceptIf (ScriptTokens::else_) ? parseStatement() : std::make_unique<Statement> (location);
    return s.release();
}

Root::Statement* Root::ScriptParser::parseReturn()
{
    // A bare return needs its semicolon and returns a plain Expression, as undefined does. For
    // "return }" parseExpression meets the brace and throws. After a value the semicolon is
    // optional.
    if (acceptIf (ScriptTokens::semicolon))
        return new ReturnStatement (location, std::make_unique<Expression> (location));

    auto r = std::make_unique<ReturnStatement> (location, ExpPtr (parseExpression()));
    acceptIf (ScriptTokens::semicolon);
    return r.release();
}

Root::Statement* Root::ScriptParser::parseWhileLoop()
{
    // One node type serves all the loop forms, and the second argument marks the do loop. A while
    // loop has no initialiser or iterator, so empty statements take their place and no part stays
    // null.
    auto s = std::make_unique<LoopStatement> (location, false);
    s->initialiser = std::make_unique<Statement> (location);
    s->iterator = std::make_unique<Statement> (location);
    match (ScriptTokens::openParen);
    s->condition.reset (parseExpression());
    match (ScriptTokens::closeParen);
    s->body = parseStatement();
    return s.release();
}

Root::Statement* Root::ScriptParser::parseDoLoop()
{
    auto s = std::make_unique<LoopStatement> (location, true);
    s->initialiser = std::make_unique<Statement> (location);
    s->iterator = std::make_unique<Statement> (location);
    // The body of a do loop must be in braces, unlike that of while and for, which may be a single
    // statement.
    s->body = parseBlock();
    match (ScriptTokens::while_);
    match (ScriptTokens::openParen);
    s->condition.reset (parseExpression());
    match (ScriptTokens::closeParen);
    return s.release();
}

Root::Statement* Root::ScriptParser::parseForLoop()
{
    using namespace ScriptTokens;

    auto s = std::make_unique<LoopStatement> (location, false);
    match (openParen);

    // Saved before the head is parsed, because parseExpression overwrites currentIterator as soon
    // as it reads the word in.
    const auto previousIterator = currentIterator;
    const bool headBeganWithVar = acceptIf (var);

    // For "x in list" this returns the expression for list and leaves x in currentIterator; for "i
    // = 0" it returns the assignment. What follows in the head decides which kind of loop it is.
    ExpPtr init (parseExpression());

    // Lets the first assignment in the head create its variable, with or without the word var,
    // which has been consumed and leaves no trace in the tree.
    if (auto* a = dynamic_cast<Assignment*> (init.get()))
        if (auto* name = dynamic_cast<UnqualifiedName*> (a->target.get()))
            name->mayDefine = true;

    // A closing bracket right after the first expression marks a for-in loop, provided that the
    // head did not begin with var.
    if (! headBeganWithVar && currentType == closeParen)
    {
        s->isForIn = true;
        s->iteratedExpression = std::move (init);
        s->condition = std::make_unique<LiteralValue> (location, true);
        skip();
        s->body = parseStatement();
        // Restored after the body, so that code behind an inner for-in loop sees the iterator of
        // the outer loop again.
        currentIterator = previousIterator;
        return s.release();
    }

    if (currentType != eof)
        match (semicolon);

    s->initialiser = std::move (init);

    // Condition and iterator may be left out. In "for (i = 0;;)" the first semicolon has been
    // matched above, the second one gives a condition that is true, and the bracket gives an empty
    // iterator.
    if (acceptIf (semicolon))
    {
        s->condition = std::make_unique<LiteralValue> (location, true);
    }
    else
    {
        s->condition.reset (parseExpression());
        match (semicolon);
    }

    if (acceptIf (closeParen))
    {
        s->iterator = std::make_unique<Statement> (location);
    }
    else
    {
        s->iterator.reset (parseExpression());
        match (closeParen);
    }

    s->body = parseStatement();
    return s.release();
}

Root::Statement* Root::ScriptParser::parseSwitchBlock()
{
    using namespace ScriptTokens;

    auto s = std::make_unique<SwitchStatement> (location);
    match (openParen);
    s->condition.reset (parseExpression());
    match (closeParen);
    match (openBrace);

    // Holds the labels of cases that have no body of their own until a case with a body follows.
    std::vector<ExpPtr> pendingLabels;

    while (currentType == case_ || currentType == default_)
    {
        const bool isDefault = currentType == default_;
        skip();

        // The second argument is true for a case with a value and false for the default case,
        // which gets no condition of its own.
        auto c = std::make_unique<CaseStatement> (location, ! isDefault);

        if (! isDefault)
            c->conditions.emplace_back (parseExpression());

        match (colon);

        if (currentType == openBrace)
        {
            c->body = parseBlock();
        }
        else if (currentType != case_ && currentType != default_ && currentType != closeBrace)
        {
            // A body without braces runs up to the next label or the closing brace. At the end of
            // the text addStatement throws, so the loop ends there as well.
            c->body = std::make_unique<BlockStatement> (location);

            while (currentType != case_ && currentType != default_ && currentType != closeBrace)
                addStatement (*c->body);
        }

        // For "case 1: case 2: f();" the first case has no body, so its label 1 moves to
        // pendingLabels. The second case has the condition 2 and a body, takes over the waiting
        // label and ends up with the conditions 2 and 1.
        if (c->body == nullptr)
        {
            for (auto& label : c->conditions)
                pendingLabels.push_back (std::move (label));

            continue;
        }

        // The labels are moved and not copied, because each expression has one owner. The list is
        // cleared afterwards, so that the next case starts with none.
        for (auto& label : pendingLabels)
            c->conditions.push_back (std::move (label));

        pendingLabels.clear();

        if (isDefault)
            s->defaultCase = std::move (c);
        else
            s->cases.push_back (std::move (c));
    }

    match (closeBrace);
    return s.release();
}

Root::Statement* Root::ScriptParser::parseLockStatement (bool isReadLock)
{
    auto s = std::make_unique<LockStatement> (location, isReadLock);
    match (ScriptTokens::openParen);
    // parseFactor reads one value with its suffixes, so an operator such as + before the bracket
    // is an error.
    s->lockedExpression.reset (parseFactor());
    match (ScriptTokens::closeParen);
    match (ScriptTokens::semicolon);
    return s.release();
}

Root::Statement* Root::ScriptParser::parseFunction()
{
    // A function named like a callback of the root supplies the body of that callback and makes no
    // function object.
    if (currentType == ScriptTokens::identifier)
        if (auto* callback = rootNamespace->findCallback (getCurrentIdentifier()))
            return parseCallback (*callback);

    const auto start = location;
    juce::Identifier name;
    auto fn = parseFunctionDefinition (name);

    if (name.isNull())
        location.throwError ("Functions defined at statement-level must have a name");

    // An ordinary function becomes an assignment of a finished function object to its name. The
    // object is made now, but the name receives it when the statement runs.
    return new Assignment (start, std::make_unique<UnqualifiedName> (start, keepName (name), true), std::make_unique<LiteralValue> (start, fn));
}

Root::Statement* Root::ScriptParser::parseCallback (Callback& callback)
{
    using namespace ScriptTokens;

    // a nested "exec" must not free the body that runs it
    if (callback.numRunning > 0)
        location.throwError ("Can't redefine " + callback.getDisplayName() + " while it runs");

    parseIdentifier();
    match (openParen);

    // The list must have exactly numArgs names. With two arguments, a comma is matched after the
    // first and none after the second, so a third name fails at the closing bracket.
    for (int i = 0; i < callback.numArgs; ++i)
    {
        // The names are stored before the body is parsed, because parseNamedFactor compares
        // against them to bind the parameters.
        callback.parameterNames[i] = currentType == identifier ? getCurrentIdentifier() : juce::Identifier();
        match (identifier);
        callback.parameterValues[i] = juce::var::undefined();

        if (i != callback.numArgs - 1)
            match (comma);
    }

    match (closeParen);

    // While this is set, parseLocal puts locals into the callback, and parseNamedFactor looks up
    // its parameters and locals.
    currentlyParsedCallback = callback.name;
    auto body = parseBlock();
    currentlyParsedCallback = {};
    // The callback is given the texts together with the body, since the nodes carry source
    // locations and the body outlives this parser. Its definition is complete at this point, so an
    // empty statement is enough for the tree.
    callback.setBody (std::move (body), texts);
    return new Statement (location);
}

Root::Statement* Root::ScriptParser::parseInlineFunction()
{
    using namespace ScriptTokens;

    if (currentInlineFunction != nullptr)
        location.throwError ("No nested inline functions allowed.");

    match (function);
    const auto name = parseIdentifier();
    match (openParen);

    // The parameters were read by announceInlineFunction, so they are skipped here up to the
    // bracket.
    while (currentType != closeParen && currentType != eof)
        skip();

    match (closeParen);

    auto* f = currentNamespace->findInlineFunction (name);

    if (f == nullptr)
        location.throwError ("Error at inline function parsing");

    // A new body would replace the one that is being executed, as with callbacks.
    if (f->numRunning > 0)
        location.throwError ("Can't redefine the inline function " + name.toString() + " while it runs");

    // Taken before the body is parsed, as comments inside it could replace lastComment, and
    // cleared so that a later function does not inherit it.
    f->commentText = lastComment;
    clearLastComment();

    // Makes parseNamedFactor bind parameters and locals to this function and parseLocal add to it.
    // It is reset on both ways out of the body, otherwise later code would be resolved as if it
    // were still inside the function.
    currentInlineFunction = f;
    std::unique_ptr<BlockStatement> body;

    try
    {
        body = parseBlock();
    }
    catch (...)
    {
        currentInlineFunction = nullptr;
        throw;
    }

    currentInlineFunction = nullptr;
    // The body is handed over once it has been parsed in full, so a syntax error leaves the
    // earlier body in place. The function keeps the texts as long as it keeps the body.
    f->body = std::move (body);
    f->bodyTexts = texts;
    acceptIf (semicolon);
    return new Statement (location);
}

Root::Expression* Root::ScriptParser::parseInlineFunctionCall (InlineFunction::Object& f)
{
    using namespace ScriptTokens;

    const auto start = location;
    skipIdentifier();

    // Without brackets the name stands for the function itself, for instance when it is passed as
    // an argument.
    if (currentType != openParen)
        return parseSuffixes (new LiteralValue (start, juce::var (&f)));

    auto call = std::make_unique<InlineFunction::FunctionCall> (start, &f, true);
    match (openParen);

    while (currentType != closeParen)
    {
        call->arguments.emplace_back (parseExpression());

        if (currentType != closeParen)
            match (comma);
    }

    // The pre-pass has made the parameter list known, so the count can be checked while parsing: f
    // (1) for a function with two parameters reports 1 (Expected: 2).
    if ((int) call->arguments.size() != f.getNumParameters())
        location.throwError ("Inline function call " + f.name.toString() + ": parameter amount mismatch: "
                             + juce::String ((int) call->arguments.size()) + " (Expected: " + juce::String (f.getNumParameters()) + ")");

    match (closeParen);
    return parseSuffixes (call.release());
}

void Root::ScriptParser::parseParameterListAndBody (FunctionObject& f)
{
    using namespace ScriptTokens;

    match (openParen);

    while (currentType != closeParen)
    {
        f.parameterNames.add (getCurrentIdentifier());
        match (identifier);

        if (currentType != closeParen)
            match (comma);
    }

    match (closeParen);
    f.body = parseBlock();
    // Function objects can live longer than the parser, so they hold on to the texts their body
    // refers to.
    f.bodyTexts = texts;
}

// Called after the word function. name stays null for an anonymous function, and the callers
// decide: parseFunction demands a name, parseFunctionExpression refuses one.
juce::var Root::ScriptParser::parseFunctionDefinition (juce::Identifier& name)
{
    // Marks the start of the source text kept below, which begins at the name or the opening
    // bracket and does not contain the word function.
    const auto functionStart = location.location;

    if (currentType == ScriptTokens::identifier)
        name = parseIdentifier();

    auto* fo = new FunctionObject();
    // The var holds a reference from here on, so the object is freed if parsing its parameters or
    // body throws.
    juce::var fn (fo);
    parseParameterListAndBody (*fo);

    fo->sourceText = juce::String (functionStart, location.location);
    fo->setName (name);
    fo->definingRoot = rootNamespace->rootObject;
    fo->commentText = lastComment;
    clearLastComment();
    return fn;
}

//==============================================================================
Root::Expression* Root::ScriptParser::parseExpression()
{
    using namespace ScriptTokens;
    DepthGuard guard (*this, script_parser_detail::recursionWeight);

    // Both facts concern the first token of the expression and have to be read before
    // parseLogicOperator moves past it.
    const auto firstValue = markCurrentValue();
    const bool isConsole = currentValueIsConsole();

    ExpPtr lhs (parseLogicOperator());

    if (acceptIf (in))
    {
        ExpPtr rhs (parseExpression());
        // The iterator name is taken from the text at the mark, as the left tree is dropped. It is
        // set after the right side has been parsed, so names in the iterated expression do not
        // bind to the new iterator. A text that is no valid identifier leaves the iterator null.
        const auto firstText = getValueAt (firstValue).toString();
        currentIterator = juce::Identifier::isValidIdentifier (firstText) ? ScriptNames::make (firstText) : juce::Identifier();
        return rhs.release();
    }

    // The false branch is a full expression, so a ? b : c ? d : e groups as a ? b : (c ? d : e).
    if (acceptIf (question))
    {
        auto e = std::make_unique<ConditionalOp> (location);
        e->condition = std::move (lhs);
        e->trueBranch.reset (parseExpression());
        match (colon);
        e->falseBranch.reset (parseExpression());
        return e.release();
    }

    if (acceptIf (assign))
    {
        // The right side is a full expression too, which makes assignments group to the right: a =
        // b = c assigns b = c to a.
        ExpPtr rhs (parseExpression());
        return new Assignment (location, std::move (lhs), std::move (rhs));
    }

    if (acceptIf (plusEquals))         return parseInPlaceOpExpression<AdditionOp> (lhs, plus);
    if (acceptIf (minusEquals))        return parseInPlaceOpExpression<SubtractionOp> (lhs, minus);
    if (acceptIf (timesEquals))        return parseInPlaceOpExpression<MultiplyOp> (lhs, times);
    if (acceptIf (divideEquals))       return parseInPlaceOpExpression<DivideOp> (lhs, divide);
    if (acceptIf (moduloEquals))       return parseInPlaceOpExpression<ModuloOp> (lhs, modulo);
    if (acceptIf (leftShiftEquals))    return parseInPlaceOpExpression<LeftShiftOp> (lhs, leftShift);
    if (acceptIf (andEquals))          return parseInPlaceOpExpression<BitwiseAndOp> (lhs, bitwiseAnd);
    if (acceptIf (orEquals))           return parseInPlaceOpExpression<BitwiseOrOp> (lhs, bitwiseOr);
    if (acceptIf (xorEquals))          return parseInPlaceOpExpression<BitwiseXorOp> (lhs, bitwiseXor);
    if (acceptIf (rightShiftEquals))   return parseInPlaceOpExpression<RightShiftOp> (lhs, rightShift);

    // The expression has been parsed and its syntax checked, but its tree is dropped and a plain
    // Expression is returned instead.
    if (isConsole)
        return new Expression (location);

    return lhs.release();
}

template <typename OpType>
Root::Expression* Root::ScriptParser::parseInPlaceOpExpression (ExpPtr& lhs, const char* token)
{
    ExpPtr rhs (parseExpression());
    // The operator takes over lhs, so the address is read first. In a += 2 the operation is a + 2,
    // and SelfAssignment uses the same node a as its target, which stays alive through the
    // operation that owns it.
    auto* target = lhs.get();
    ExpPtr operation (new OpType (location, lhs, rhs, token));
    return new SelfAssignment (location, target, std::move (operation));
}

Root::Expression* Root::ScriptParser::parseLogicOperator()
{
    using namespace ScriptTokens;

    ExpPtr a (parseComparator());
    // Starts at 0, so an expression without such operators costs nothing here. Links are counted
    // because the tree leans to the left: a && b && c becomes (a && b) && c, one level deeper per
    // link.
    DepthGuard chain (*this, 0);

    for (;;)
    {
        // The five operators share one level and group from left to right, so a || b && c is (a ||
        // b) && c. The new node takes a over before reset() stores it, so the old tree is not
        // deleted.
        if (acceptIf (logicalAnd))      { chain.add (1); ExpPtr b (parseComparator()); a.reset (new LogicalAndOp (location, a, b, logicalAnd)); }
        else if (acceptIf (logicalOr))  { chain.add (1); ExpPtr b (parseComparator()); a.reset (new LogicalOrOp (location, a, b, logicalOr)); }
        else if (acceptIf (bitwiseAnd)) { chain.add (1); ExpPtr b (parseComparator()); a.reset (new BitwiseAndOp (location, a, b, bitwiseAnd)); }
        else if (acceptIf (bitwiseOr))  { chain.add (1); ExpPtr b (parseComparator()); a.reset (new BitwiseOrOp (location, a, b, bitwiseOr)); }
        else if (acceptIf (bitwiseXor)) { chain.add (1); ExpPtr b (parseComparator()); a.reset (new BitwiseXorOp (location, a, b, bitwiseXor)); }
        else break;
    }

    return a.release();
}

Root::Expression* Root::ScriptParser::parseComparator()
{
    using namespace ScriptTokens;

    // Comparisons bind tighter than the logic and bitwise operators, and they share one level
    // among themselves: a < b == c is (a < b) == c.
    ExpPtr a (parseShiftOperator());
    DepthGuard chain (*this, 0);

    for (;;)
    {
        if (acceptIf (equals))                  { chain.add (1); ExpPtr b (parseShiftOperator()); a.reset (new EqualsOp (location, a, b, equals)); }
        else if (acceptIf (notEquals))          { chain.add (1); ExpPtr b (parseShiftOperator()); a.reset (new NotEqualsOp (location, a, b, notEquals)); }
        else if (acceptIf (typeEquals))         { chain.add (1); ExpPtr b (parseShiftOperator()); a.reset (new TypeEqualsOp (location, a, b, typeEquals)); }
        else if (acceptIf (typeNotEquals))      { chain.add (1); ExpPtr b (parseShiftOperator()); a.reset (new TypeNotEqualsOp (location, a, b, typeNotEquals)); }
        else if (acceptIf (lessThan))           { chain.add (1); ExpPtr b (parseShiftOperator()); a.reset (new LessThanOp (location, a, b, lessThan)); }
        else if (acceptIf (lessThanOrEqual))    { chain.add (1); ExpPtr b (parseShiftOperator()); a.reset (new LessThanOrEqualOp (location, a, b, lessThanOrEqual)); }
        else if (acceptIf (greaterThan))        { chain.add (1); ExpPtr b (parseShiftOperator()); a.reset (new GreaterThanOp (location, a, b, greaterThan)); }
        else if (acceptIf (greaterThanOrEqual)) { chain.add (1); ExpPtr b (parseShiftOperator()); a.reset (new GreaterThanOrEqualOp (location, a, b, greaterThanOrEqual)); }
        else break;
    }

    return a.release();
}

Root::Expression* Root::ScriptParser::parseShiftOperator()
{
    using namespace ScriptTokens;

    ExpPtr a (parseAdditionSubtraction());
    DepthGuard chain (*this, 0);

    for (;;)
    {
        // The right side is a full expression, so it takes in all that follows: 1 << 2 + n is 1 <<
        // (2 + n), and 1 << n == 4 is 1 << (n == 4).
        if (acceptIf (leftShift))               { chain.add (1); ExpPtr b (parseExpression()); a.reset (new LeftShiftOp (location, a, b, leftShift)); }
        else if (acceptIf (rightShift))         { chain.add (1); ExpPtr b (parseExpression()); a.reset (new RightShiftOp (location, a, b, rightShift)); }
        else if (acceptIf (rightShiftUnsigned)) { chain.add (1); ExpPtr b (parseExpression()); a.reset (new RightShiftUnsignedOp (location, a, b, rightShiftUnsigned)); }
        else break;
    }

    return a.release();
}

Root::Expression* Root::ScriptParser::parseAdditionSubtraction()
{
    using namespace ScriptTokens;

    ExpPtr a (parseMultiplyDivide());
    DepthGuard chain (*this, 0);

    for (;;)
    {
        if (acceptIf (plus))       { chain.add (1); ExpPtr b (parseMultiplyDivide()); a.reset (new AdditionOp (location, a, b, plus)); }
        else if (acceptIf (minus)) { chain.add (1); ExpPtr b (parseMultiplyDivide()); a.reset (new SubtractionOp (location, a, b, minus)); }
        else break;
    }

    return a.release();
}

Root::Expression* Root::ScriptParser::parseMultiplyDivide()
{
    using namespace ScriptTokens;

    // The tightest of the binary levels: its operands come from parseUnary, so -a * b is (-a) * b,
    // and a + b * c multiplies first.
    ExpPtr a (parseUnary());
    DepthGuard chain (*this, 0);

    for (;;)
    {
        if (acceptIf (times))       { chain.add (1); ExpPtr b (parseUnary()); a.reset (new MultiplyOp (location, a, b, times)); }
        else if (acceptIf (divide)) { chain.add (1); ExpPtr b (parseUnary()); a.reset (new DivideOp (location, a, b, divide)); }
        else if (acceptIf (modulo)) { chain.add (1); ExpPtr b (parseUnary()); a.reset (new ModuloOp (location, a, b, modulo)); }
        else break;
    }

    return a.release();
}

Root::Expression* Root::ScriptParser::parseUnary()
{
    using namespace ScriptTokens;
    DepthGuard guard (*this, script_parser_detail::recursionWeight);

    if (acceptIf (minus))
    {
        // Negation is built as 0 - x. A decimal literal is folded at once: - -1.5 gives -1.5
        // inside and then 0.0 - (-1.5) = 1.5. For 0.0 the result is 0.0 and not a negative zero. A
        // whole number such as -5 stays a subtraction node.
        ExpPtr a (new LiteralValue (location, (int) 0)), b (parseUnary());

        // a negative decimal number is read once: 0 - x, as the operator gives it
        if (auto* literal = dynamic_cast<LiteralValue*> (b.get()); literal != nullptr && literal->value.isDouble())
            return new LiteralValue (location, 0.0 - (double) literal->value);

        return new SubtractionOp (location, a, b, minus);
    }

    if (acceptIf (logicalNot))
    {
        // Negation is expressed as a comparison with 0, so !x is built as 0 == x.
        ExpPtr a (new LiteralValue (location, (int) 0)), b (parseUnary());
        return new EqualsOp (location, a, b, equals);
    }

    if (acceptIf (plusplus))   return parsePreIncDec (true);
    if (acceptIf (minusminus)) return parsePreIncDec (false);

    if (acceptIf (typeof_))
    {
        static const juce::Identifier typeofId ("typeof");
        auto f = std::make_unique<FunctionCall> (location);
        // typeof becomes a call of a function with that name and one argument. The argument is a
        // unary expression, so typeof a + b is (typeof a) + b.
        f->object = std::make_unique<UnqualifiedName> (location, keepName (typeofId), true);
        f->arguments.emplace_back (parseUnary());
        return f.release();
    }

    return parseFactor();
}

Root::Expression* Root::ScriptParser::parsePreIncDec (bool isIncrement)
{
    ExpPtr target (parseFactor());
    // Read before the operator takes target over; the assignment needs the same node as its
    // destination.
    auto* t = target.get();
    ExpPtr one (new LiteralValue (location, (int) 1));
    ExpPtr operation;

    if (isIncrement)
        operation.reset (new AdditionOp (location, target, one, ScriptTokens::plus));
    else
        operation.reset (new SubtractionOp (location, target, one, ScriptTokens::minus));

    return new SelfAssignment (location, t, std::move (operation));
}

// Takes ownership of e. The plain pointer stays valid for PostAssignment, because the operation
// owns the node from then on.
Root::Expression* Root::ScriptParser::parsePostIncDec (Expression* e, bool isIncrement)
{
    ExpPtr target (e);
    ExpPtr one (new LiteralValue (location, (int) 1));
    ExpPtr operation;

    if (isIncrement)
        operation.reset (new AdditionOp (location, target, one, ScriptTokens::plus));
    else
        operation.reset (new SubtractionOp (location, target, one, ScriptTokens::minus));

    return new PostAssignment (location, e, std::move (operation));
}

// Takes ownership of input and wraps it once for each suffix, from left to right: a.b[0] is a
// subscript of a dot access of a. Each wrapper deepens the tree by one level and is counted as one
// link.
Root::Expression* Root::ScriptParser::parseSuffixes (Expression* input)
{
    using namespace ScriptTokens;

    ExpPtr e (input);
    DepthGuard chain (*this, 0);

    for (;;)
    {
        if (acceptIf (dot))
        {
            chain.add (1);
            e.reset (new DotOperator (location, e, parseIdentifier()));
        }
        else if (currentType == openParen)
        {
            chain.add (1);
            auto call = std::make_unique<FunctionCall> (location);
            call->object = std::move (e);
            match (openParen);

            // The arguments are not counted, as the callee is known when the call runs.
            // parseInlineFunctionCall and parseApiMember know their target and check the count
            // while parsing.
            while (currentType != closeParen)
            {
                call->arguments.emplace_back (parseExpression());

                if (currentType != closeParen)
                    match (comma);
            }

            match (closeParen);
            e = std::move (call);
        }
        else if (acceptIf (openBracket))
        {
            chain.add (1);
            auto s = std::make_unique<ArraySubscript> (location);
            s->object = std::move (e);
            s->index.reset (parseExpression());
            match (closeBracket);
            e = std::move (s);
        }
        else if (acceptIf (plusplus))
        {
            // An increment ends the chain, so no further suffix is read after a++.
            return parsePostIncDec (e.release(), true);
        }
        else if (acceptIf (minusminus))
        {
            return parsePostIncDec (e.release(), false);
        }
        else
        {
            return e.release();
        }
    }
}

// Reads one value with its suffixes. ns is set when the name stands behind a namespace and a dot;
// it then decides where parseNamedFactor searches first.
Root::Expression* Root::ScriptParser::parseFactor (JavascriptNamespace* ns)
{
    using namespace ScriptTokens;

    if (currentType == identifier)
        return parseNamedFactor (ns);

    if (acceptIf (openParen))
    {
        ExpPtr e (parseExpression());
        match (closeParen);
        return parseSuffixes (e.release());
    }

    // true and false become the whole numbers 1 and 0, not bool values.
    if (acceptIf (true_))      return parseSuffixes (new LiteralValue (location, (int) 1));
    if (acceptIf (false_))     return parseSuffixes (new LiteralValue (location, (int) 0));
    if (acceptIf (null))       return parseSuffixes (new LiteralValue (location, juce::var()));
    if (acceptIf (undefined))  return parseSuffixes (new Expression (location));

    if (currentType == literal)
    {
        // Copied before skip(), which moves on to the next token and its value.
        const auto v = currentLiteral;
        skip();
        return parseSuffixes (new LiteralValue (location, v));
    }

    if (acceptIf (openBrace))   return parseObjectLiteral();
    if (acceptIf (openBracket)) return parseArrayLiteral();
    if (acceptIf (function))    return parseFunctionExpression();

    if (currentType == new_)
        location.throwError ("new is not supported anymore");

    if (acceptIf (isDefined))
    {
        match (openParen);
        auto e = new IsDefinedTest (location, ExpPtr (parseExpression()));
        // Owns the node while the closing bracket is matched, so that an error there does not leak
        // it.
        ExpPtr owned (e);
        match (closeParen);
        return owned.release();
    }

    location.throwError ("Found " + getTokenName (currentType) + " when expecting an expression");
}

// Binds a name to the first kind of storage that knows it, in the order of the tests below. The
// order decides conflicts: a constant x hides a callback parameter x, while an inline function's
// parameter x hides the constant.
Root::Expression* Root::ScriptParser::parseNamedFactor (JavascriptNamespace* ns)
{
    using namespace ScriptTokens;

    // the name stays in the tokeniser's table: nodes take their own copy
    const auto* name = &getCurrentName();
    // Stays null for an unqualified name at root level, and the loops below then search the root
    // alone.
    auto* searchNamespace = ns;

    if (searchNamespace == nullptr && currentNamespace != rootNamespace)
    {
        searchNamespace = currentNamespace;

        // Inside namespace A, A.x means the same as x: the prefix and the dot are skipped, and the
        // lookup goes on with x.
        if (*name == searchNamespace->namespaceId)
        {
            skip();
            match (dot);
            name = &getCurrentName();
        }
    }

    const auto& id = *name;

    // the node is made at the name, before the name is skipped
    const auto atName = [this] (Expression* e)
    {
        // Owns the node while the name is skipped, then passes it on to parseSuffixes, which takes
        // it over.
        ExpPtr owned (e);
        skipIdentifier();
        return parseSuffixes (owned.release());
    };

    if (! currentIterator.isNull() && id == currentIterator)
    {
        skipIdentifier();
        return parseSuffixes (new LoopStatement::IteratorName (location, id));
    }

    if (auto* f = currentInlineFunction)
    {
        // Parameters are addressed by position, locals by name. Parameters come first, so they win
        // over a local of the same name.
        const auto parameterIndex = f->parameterNames.indexOf (id);

        if (parameterIndex >= 0)
            return atName (new InlineFunction::ParameterReference (location, f, parameterIndex));

        if (f->localProperties.contains (id))
            return atName (new InlineLocalReference (location, f, id));
    }

    // The prefix leaves no node in the tree. The part after the dot is parsed with this namespace
    // as the first place to search.
    if (auto* found = rootNamespace->findNamespace (id))
    {
        skipIdentifier();
        match (dot);
        return parseFactor (found);
    }

    // The namespace comes before the root, so its own function hides a root function of the same
    // name. The loops for constants and registers keep the same order.
    for (auto* n : { searchNamespace, static_cast<JavascriptNamespace*> (rootNamespace) })
        if (n != nullptr)
            if (auto* f = n->findInlineFunction (id))
                return parseInlineFunctionCall (*f);

    for (auto* n : { searchNamespace, static_cast<JavascriptNamespace*> (rootNamespace) })
    {
        if (n == nullptr)
            continue;

        const auto index = script_parser_detail::indexOfConstant (n->constantTable, id);

        if (index >= 0)
            return atName (new ConstReference (location, n, index));
    }

    for (auto* n : { searchNamespace, static_cast<JavascriptNamespace*> (rootNamespace) })
    {
        if (n == nullptr)
            continue;

        const auto index = n->registerStorage.indexOf (id);

        // The node is given the address of the value as well as the index, so the storage must not
        // move its values while the tree is in use.
        if (index >= 0)
            return atName (new RegisterName (location, &n->registerStorage, index, n->registerStorage.getValuePointer (index), id));
    }

    // Names and classes are parallel lists: the index of the name selects the class.
    if (const auto apiIndex = rootNamespace->apiClassNames.indexOf (id); apiIndex >= 0)
        return parseApiMember (*rootNamespace->apiClassList[apiIndex]);

    // Finds the globals that exist at this moment, including those that parseGlobal has created
    // earlier in the same text.
    if (auto* globals = rootNamespace->globalsObject.get(); globals != nullptr && globals->hasProperty (id))
        return atName (new GlobalReference (location, globals, id));

    if (! currentlyParsedCallback.isNull())
    {
        if (auto* callback = rootNamespace->findCallback (currentlyParsedCallback))
        {
            for (int i = 0; i < callback->numArgs; ++i)
            {
                // The reference points at the storage of the parameter value, so a call can supply
                // new arguments without changing the tree.
                if (callback->parameterNames[i] == id)
                    return atName (new CallbackParameterReference (location, callback->parameterValues[i].storage()));
            }

            if (callback->localValues.contains (id))
                return atName (new CallbackLocalReference (location, callback, id));
        }
    }

    // A name that nothing above knows is left to be resolved at run time. Variables declared with
    // var end here too, as this method does not search for them.
    return atName (new UnqualifiedName (location, keepName (id), false));
}

Root::Expression* Root::ScriptParser::parseApiMember (ApiClass& apiClass)
{
    using namespace ScriptTokens;

    const auto className = parseIdentifier();
    match (dot);
    const auto start = location;
    const auto memberName = parseIdentifier();
    const auto fullName = className.toString() + "." + memberName.toString();

    // constants are folded now
    if (const auto constantIndex = apiClass.indexOfConstant (memberName); constantIndex >= 0)
        return parseSuffixes (new ApiConstant (start, apiClass.constantValue (constantIndex)));

    // Both stay at -1 unless findFunctionSlot fills them in; a negative slot afterwards means an
    // unknown member.
    int slot = -1, expected = -1;
    apiClass.findFunctionSlot (memberName, slot, expected);

    if (slot < 0)
        location.throwError ("Function / constant not found: " + fullName);

    auto call = ApiCall::create (start, &apiClass, slot, expected);
    match (openParen);
    int count = 0;

    while (currentType != closeParen)
    {
        // Tested before the write below, because the call node was made for the expected number of
        // arguments. With 2 expected, indices 0 and 1 are filled, and a third argument throws
        // while count is 2.
        if (count >= expected)
            location.throwError ("Too many arguments in API call " + fullName + "(). Expected: " + juce::String (expected));

        call->argumentExpressions[count++].reset (parseExpression());

        if (currentType != closeParen)
            match (comma);
    }

    // Too many arguments have been caught in the loop, so this test finds calls with too few.
    if (count != expected)
        location.throwError ("Call to " + fullName + "(): argument number mismatch : " + juce::String (count)
                             + " (Expected : " + juce::String (expected) + ")");

    match (closeParen);
    return parseSuffixes (call.release());
}

void Root::ScriptParser::skipIdentifier()
{
    // The direct skip serves the usual case; match() is there to raise the error when the token is
    // no identifier.
    if (currentType == ScriptTokens::identifier)
        skip();
    else
        match (ScriptTokens::identifier);
}

Root::Expression* Root::ScriptParser::parseObjectLiteral()
{
    using namespace ScriptTokens;

    auto e = std::make_unique<ObjectDeclaration> (location);

    while (currentType != closeBrace)
    {
        // The key is read before match() moves on. It may be an identifier or a string literal; a
        // number as key fails at match (identifier).
        const auto name = getCurrentIdentifier();

        if (currentType == literal && currentLiteral.isString())
            match (literal);
        else
            match (identifier);

        match (colon);
        // names and initialisers grow together, so entry i of one belongs to entry i of the other.
        // A repeated key is added again and not merged.
        e->names.add (name);
        e->initialisers.emplace_back (parseExpression());

        if (currentType == closeBrace)
            break;

        match (comma);
    }

    match (closeBrace);
    return parseSuffixes (e.release());
}

Root::Expression* Root::ScriptParser::parseArrayLiteral()
{
    using namespace ScriptTokens;

    auto e = std::make_unique<ArrayDeclaration> (location);

    // An empty list gives no values, and a comma before the closing bracket adds none: [1, 2,] has
    // two.
    while (currentType != closeBracket)
    {
        e->values.emplace_back (parseExpression());

        if (currentType == closeBracket)
            break;

        match (comma);
    }

    match (closeBracket);
    return parseSuffixes (e.release());
}

Root::Expression* Root::ScriptParser::parseFunctionExpression()
{
    const auto start = location;
    juce::Identifier name;
    auto fn = parseFunctionDefinition (name);

    if (! name.isNull())
        location.throwError ("Inline functions definitions cannot have a name");

    // The function object is built once, during the parse, and held by the literal. No suffixes
    // are read here, so a function expression cannot be called directly behind its body unless it
    // is put in brackets.
    return new LiteralValue (start, fn);
}

} // namespace orva
