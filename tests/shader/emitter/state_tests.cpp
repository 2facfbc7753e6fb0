// Control flow, machine state, system values, flow tests and conditions.
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <string_view>

#include "emitter_fixture.h"

namespace EmitterTest {
namespace {

using State = EmitterTest;

TEST_F(State, PredicateReads) {
    // PT is a constant: reading it gives an immediate true, and asking for the negated read folds
    // to an immediate false instead of appending a LogicalNot.
    const U1 always{ir.GetPred(Pred::PT, false)};
    EXPECT_TRUE(always.IsImmediate());
    EXPECT_TRUE(always.U1());
    EXPECT_FALSE(ir.GetPred(Pred::PT, true).U1());
    // A write to PT is dropped, so after two reads and a write the block is still empty.
    ir.SetPred(Pred::PT, ir.Imm1(true));
    EXPECT_TRUE(block.empty());

    // For any other predicate, a negated read becomes two instructions, and the value returned is
    // the LogicalNot, not the read beneath it.
    const U1 negated{ir.GetPred(Pred::P3, true)};
    ASSERT_EQ(Opcodes(), (std::vector<Opcode>{Opcode::GetPred, Opcode::LogicalNot}));
    EXPECT_EQ(block.front().Arg(0), Value{Pred::P3});
    EXPECT_EQ(negated.Inst(), &block.back());
    EXPECT_EQ(block.back().Arg(0).Inst(), &block.front());
    (void)ir.GetPred(Pred::P0);
    // Two instructions from the negated P3 and one from the plain P0.
    EXPECT_EQ(block.size(), 3U);
}

TEST_F(State, StateWritesAndReads) {
    ir.SetGotoVariable(5, ir.Imm1(true));
    EXPECT_EQ(block.back().GetOpcode(), Opcode::SetGotoVariable);
    EXPECT_EQ(block.back().Arg(0), Value{u32{5}});
    // Register 255 is RZ, and the emitter gives it no special treatment: the read is appended like
    // any other, not replaced by an immediate 0.
    const U32 rz{ir.GetReg(Reg{255})};
    EXPECT_EQ(InstOf(rz).GetOpcode(), Opcode::GetRegister);
    EXPECT_EQ(InstOf(rz).Arg(0), Value{RZ});
    ir.SetReg(Reg{4}, rz);
    EXPECT_EQ(block.back().Arg(1), Value{rz.Inst()});
    (void)ir.GetZFlag();
    (void)ir.GetZFlag();
    // So far there are three instructions from the goto variable, the register read and the
    // register write, plus one for each flag read.
    const size_t size{block.size()};
    EXPECT_EQ(size, 5U); // two reads, no reuse
    // The phi sits in the operand block, while the move goes to the block under test and refers to
    // the phi as its first operand.
    ir.PhiMove(*Make(Opcode::Phi).Inst(), ir.Imm32(1U));
    EXPECT_EQ(block.back().Arg(0).Inst()->GetOpcode(), Opcode::Phi);
}

TEST_F(State, ComponentSystemValues) {
    // A single component has no opcode of its own: the builder reads the whole vector and then
    // extracts one element, index 1 for Y.
    const U32 y{ir.WorkgroupIdY()};
    ASSERT_EQ(Opcodes(),
              (std::vector<Opcode>{Opcode::WorkgroupId, Opcode::CompositeExtractU32x3}));
    EXPECT_EQ(InstOf(y).Arg(0).Inst(), &block.front());
    EXPECT_EQ(InstOf(y).Arg(1), Value{u32{1}});
    EXPECT_EQ(y.Type(), Type::U32);

    // The render area is one F32x4, from which the height is element 1, and the extracted value is
    // typed F32, not U32.
    const F32 height{ir.RenderAreaHeight()};
    EXPECT_EQ(InstOf(height).GetOpcode(), Opcode::CompositeExtractF32x4);
    EXPECT_EQ(InstOf(height).Arg(0).Inst()->GetOpcode(), Opcode::RenderArea);
    EXPECT_EQ(InstOf(height).Arg(1), Value{u32{1}});
    EXPECT_EQ(height.Type(), Type::F32);

    (void)ir.LocalInvocationIdZ();
    EXPECT_EQ(block.back().Arg(1), Value{u32{2}});
    // Three component reads at two instructions each; the vector is read anew every time.
    EXPECT_EQ(block.size(), 6U);
}

TEST_F(State, FlagPseudoOperationsAttachToTheirInstruction) {
    // The flag is tied to the instruction that produced the sum, so the argument must refer to an
    // instruction and cannot be an immediate.
    const U32 sum{ir.IAdd(ir.Imm32(1U), ir.Imm32(2U))};
    const U1 carry{ir.GetCarryFromOp(sum)};
    EXPECT_EQ(sum.Inst()->GetAssociatedPseudoOperation(Opcode::GetCarryFromOp), carry.Inst());
    // An instruction has one slot for each kind of pseudo-operation, which the first call filled,
    // so a second request is a logic error and does not return the existing one.
    EXPECT_EQ(MessageOf<LogicError>([&] { (void)ir.GetCarryFromOp(sum); }),
              "Only one of each type of pseudo-op allowed");
}

// Opcodes a flow-test expression appends, written as in the design table
// ("LogicalXor(S, O)"): the operands of an operation before it, its last
// operand first; each flag letter is one read.
class ExpressionOrder {
public:
    // Only a view is kept, so the text must outlive the object; the expressions below are string
    // literals.
    explicit ExpressionOrder(std::string_view text_) : text{text_} {}

    // The position moves forward and is not reset, so an object is good for one parse. The callers
    // create a new one for each expression.
    std::vector<Opcode> Parse() {
        std::vector<Opcode> order;
        Node(order);
        return order;
    }

private:
    // Recursive descent over one operand. For "LogicalAnd(LogicalNot(S), Z)" the operand lists are
    // {S, LogicalNot} and {Z}; taken last first and followed by the operation, they give GetZFlag,
    // GetSFlag, LogicalNot, LogicalAnd.
    void Node(std::vector<Opcode>& order) {
        const std::string name{Identifier()};
        static const std::map<std::string, Opcode> flags{{"Z", Opcode::GetZFlag},
                                                         {"S", Opcode::GetSFlag},
                                                         {"C", Opcode::GetCFlag},
                                                         {"O", Opcode::GetOFlag}};
        // A flag letter has no parentheses and ends the recursion with a single read.
        if (const auto flag{flags.find(name)}; flag != flags.end()) {
            order.push_back(flag->second);
            return;
        }
        // Each operand gets a list of its own, because the last one has to come first and it is
        // not known until the closing parenthesis.
        std::vector<std::vector<Opcode>> operands;
        Expect('(');
        do {
            operands.emplace_back();
            Node(operands.back());
        } while (Accept(','));
        Expect(')');
        // Only the operands are reversed. The opcodes inside each list keep their order, since an
        // operand's own inputs must still come before it.
        for (auto operand = operands.rbegin(); operand != operands.rend(); ++operand) {
            order.insert(order.end(), operand->begin(), operand->end());
        }
        static const std::map<std::string, Opcode> operations{
            {"LogicalAnd", Opcode::LogicalAnd},
            {"LogicalOr", Opcode::LogicalOr},
            {"LogicalXor", Opcode::LogicalXor},
            {"LogicalNot", Opcode::LogicalNot}};
        // The operation comes after everything it uses. A name missing from the table makes at()
        // throw instead of adding a wrong opcode.
        order.push_back(operations.at(name));
    }
    // Takes letters only, so it stops at a parenthesis, comma or blank, and returns an empty
    // string when no letter is next.
    std::string Identifier() {
        SkipBlanks();
        const size_t start{pos};
        // The cast is needed because isalpha is undefined for negative values other than EOF,
        // which a plain char can hold.
        while (pos < text.size() && std::isalpha(static_cast<unsigned char>(text[pos]))) {
            ++pos;
        }
        return std::string{text.substr(start, pos - start)};
    }
    // Moves forward only on a match. The loop in Node relies on this: a failed try for a comma
    // leaves the closing parenthesis to be read next.
    bool Accept(char c) {
        SkipBlanks();
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // ASSERT_TRUE contains a plain return, so the function using it must return void.
    void Expect(char c) {
        ASSERT_TRUE(Accept(c)) << "expected " << c << " in " << text;
    }
    void SkipBlanks() {
        while (pos < text.size() && text[pos] == ' ') {
            ++pos;
        }
    }

    std::string_view text;
    // Index of the next character not yet read; it never passes the end of the text.
    size_t pos{0};
};

TEST_F(State, FlowTestsAppendLastOperandFirst) {
    // The table fixes the order of instructions, not only the result. C++ leaves the evaluation
    // order of function arguments unspecified, so an emitter that nested its reads in one call
    // could append them differently under another compiler.
    const std::map<FlowTest, std::string_view> expressions{
        {FlowTest::LT, "LogicalXor(LogicalAnd(S, LogicalNot(Z)), O)"},
        {FlowTest::EQ, "LogicalAnd(LogicalNot(S), Z)"},
        {FlowTest::LE, "LogicalXor(S, LogicalOr(Z, O))"},
        {FlowTest::GT, "LogicalAnd(LogicalXor(LogicalNot(S), O), LogicalNot(Z))"},
        {FlowTest::NE, "LogicalNot(Z)"},
        {FlowTest::GE, "LogicalNot(LogicalXor(S, O))"},
        {FlowTest::NUM, "LogicalOr(LogicalNot(S), LogicalNot(Z))"},
        {FlowTest::NaN, "LogicalAnd(S, Z)"},
        {FlowTest::LTU, "LogicalXor(S, O)"},
        {FlowTest::EQU, "Z"},
        {FlowTest::LEU, "LogicalOr(LogicalXor(S, O), Z)"},
        {FlowTest::GTU, "LogicalXor(LogicalNot(S), LogicalOr(Z, O))"},
        {FlowTest::NEU, "LogicalOr(S, LogicalNot(Z))"},
        {FlowTest::GEU, "LogicalXor(LogicalOr(LogicalNot(S), Z), O)"},
        {FlowTest::OFF, "LogicalNot(O)"},
        {FlowTest::LO, "LogicalNot(C)"},
        {FlowTest::SFF, "LogicalNot(S)"},
        {FlowTest::LS, "LogicalOr(Z, LogicalNot(C))"},
        {FlowTest::HI, "LogicalAnd(C, LogicalNot(Z))"},
        {FlowTest::SFT, "S"},
        {FlowTest::HS, "C"},
        {FlowTest::OFT, "O"},
        {FlowTest::RLE, "LogicalOr(S, Z)"},
        {FlowTest::RGT, "LogicalAnd(LogicalNot(S), LogicalNot(Z))"},
    };
    for (const auto& [test, expression] : expressions) {
        // A fresh block for each test holds only that test's opcodes, and the fixture's block
        // stays empty for the check at the end.
        Block fresh{inst_pool};
        IREmitter emitter{fresh};
        (void)emitter.GetFlowTestResult(test);
        std::vector<Opcode> appended;
        for (const Inst& inst : fresh) {
            appended.push_back(inst.GetOpcode());
        }
        EXPECT_EQ(appended, ExpressionOrder{expression}.Parse()) << NameOf(test);
    }
    // The documented order of LT, spelled out.
    using enum Opcode;
    // This list is written by hand, so it also checks the parser. O is the last operand and comes
    // first; then the LogicalAnd gives Z with its LogicalNot before S, and the LogicalXor closes.
    EXPECT_EQ(ExpressionOrder{expressions.at(FlowTest::LT)}.Parse(),
              (std::vector<Opcode>{GetOFlag, GetZFlag, LogicalNot, GetSFlag, LogicalAnd,
                                   LogicalXor}));
    // F and T are constants, so they have no place in the table: they give immediates and append
    // nothing.
    for (const FlowTest test : {FlowTest::F, FlowTest::T}) {
        (void)ir.GetFlowTestResult(test);
    }
    EXPECT_TRUE(block.empty());
}

// Evaluates a U1 value built from flag reads, immediates and logical
// operations, for one assignment of the flags.
bool Evaluate(const Value& value, const std::map<Opcode, bool>& flags) {
    // An immediate ends the recursion, which is how the tests F and T are evaluated without any
    // instruction.
    if (value.IsImmediate()) {
        return value.U1();
    }
    const Inst& inst{*value.Inst()};
    switch (inst.GetOpcode()) {
    case Opcode::LogicalNot:
        return !Evaluate(inst.Arg(0), flags);
    case Opcode::LogicalAnd:
        return Evaluate(inst.Arg(0), flags) && Evaluate(inst.Arg(1), flags);
    case Opcode::LogicalOr:
        return Evaluate(inst.Arg(0), flags) || Evaluate(inst.Arg(1), flags);
    case Opcode::LogicalXor:
        // On two bools, inequality is the exclusive or.
        return Evaluate(inst.Arg(0), flags) != Evaluate(inst.Arg(1), flags);
    // Everything else is taken as a flag read and looked up. An opcode that is not one of the four
    // flags makes at() throw, so an unexpected instruction cannot pass as false.
    default:
        return flags.at(inst.GetOpcode());
    }
}

// Every supported flow test computes its expression over Z, S, C and O.
TEST_F(State, FlowTestsComputeTheirExpressions) {
    using Expression = bool (*)(bool z, bool s, bool c, bool o);
    // The second table states the meaning of each test on its own, without regard to order.
    // Together with the order test it catches a swapped operation that happens to append a
    // plausible sequence. The lambdas capture nothing, so they convert to the function pointer,
    // and their parameters follow the order z, s, c, o.
    const std::map<FlowTest, Expression> expressions{
        {FlowTest::F, [](bool, bool, bool, bool) { return false; }},
        {FlowTest::LT, [](bool z, bool s, bool, bool o) { return (s && !z) != o; }},
        {FlowTest::EQ, [](bool z, bool s, bool, bool) { return !s && z; }},
        {FlowTest::LE, [](bool z, bool s, bool, bool o) { return s != (z || o); }},
        {FlowTest::GT, [](bool z, bool s, bool, bool o) { return (!s != o) && !z; }},
        {FlowTest::NE, [](bool z, bool, bool, bool) { return !z; }},
        {FlowTest::GE, [](bool, bool s, bool, bool o) { return !(s != o); }},
        {FlowTest::NUM, [](bool z, bool s, bool, bool) { return !s || !z; }},
        {FlowTest::NaN, [](bool z, bool s, bool, bool) { return s && z; }},
        {FlowTest::LTU, [](bool, bool s, bool, bool o) { return s != o; }},
        {FlowTest::EQU, [](bool z, bool, bool, bool) { return z; }},
        {FlowTest::LEU, [](bool z, bool s, bool, bool o) { return (s != o) || z; }},
        {FlowTest::GTU, [](bool z, bool s, bool, bool o) { return !s != (z || o); }},
        {FlowTest::NEU, [](bool z, bool s, bool, bool) { return s || !z; }},
        {FlowTest::GEU, [](bool z, bool s, bool, bool o) { return (!s || z) != o; }},
        {FlowTest::T, [](bool, bool, bool, bool) { return true; }},
        {FlowTest::OFF, [](bool, bool, bool, bool o) { return !o; }},
        {FlowTest::LO, [](bool, bool, bool c, bool) { return !c; }},
        {FlowTest::SFF, [](bool, bool s, bool, bool) { return !s; }},
        {FlowTest::LS, [](bool z, bool, bool c, bool) { return z || !c; }},
        {FlowTest::HI, [](bool z, bool, bool c, bool) { return c && !z; }},
        {FlowTest::SFT, [](bool, bool s, bool, bool) { return s; }},
        {FlowTest::HS, [](bool, bool, bool c, bool) { return c; }},
        {FlowTest::OFT, [](bool, bool, bool, bool o) { return o; }},
        {FlowTest::RLE, [](bool z, bool s, bool, bool) { return s || z; }},
        {FlowTest::RGT, [](bool z, bool s, bool, bool) { return !s && !z; }},
    };
    for (const auto& [test, expression] : expressions) {
        // The instructions are built once and then evaluated for every combination of flags.
        const U1 result{ir.GetFlowTestResult(test)};
        // Four flags give 16 combinations, one bit for each: 5 sets Z and C, 10 sets S and O.
        for (u32 bits = 0; bits < 16; ++bits) {
            const bool z{(bits & 1) != 0}, s{(bits & 2) != 0}, c{(bits & 4) != 0},
                o{(bits & 8) != 0};
            const std::map<Opcode, bool> flags{{Opcode::GetZFlag, z},
                                               {Opcode::GetSFlag, s},
                                               {Opcode::GetCFlag, c},
                                               {Opcode::GetOFlag, o}};
            // For LT, bits 2 sets only S and gives (true and not false) != false, so true; bits 10
            // adds O, and the same expression gives false.
            EXPECT_EQ(Evaluate(result, flags), expression(z, s, c, o))
                << NameOf(test) << " flags " << bits;
        }
    }
}

TEST_F(State, UnsupportedFlowTestsThrowBeforeAppending) {
    for (const FlowTest test : {FlowTest::CSM_TA, FlowTest::CSM_TR, FlowTest::CSM_MX,
                                FlowTest::FCSM_TA, FlowTest::FCSM_MX}) {
        // The message carries the name of the test, so each failure can be traced to its
        // condition.
        EXPECT_EQ(MessageOf<NotImplementedException>([&] { (void)ir.GetFlowTestResult(test); }),
                  "Flow test " + NameOf(test) + " is not implemented");
    }
    // A value outside the enumeration must be refused as well, not treated as some default. It
    // goes through Condition, so this also shows that the predicate read is not appended ahead of
    // the failure.
    EXPECT_EQ(MessageOf<NotImplementedException>(
                  [&] { (void)ir.Condition(IR::Condition{FlowTest{40}, Pred::P1}); }),
              "Flow test <invalid flow test 40> is not implemented");
    // FCSM_TR is the exception: it does not throw but yields an immediate false.
    const U1 stubbed{ir.GetFlowTestResult(FlowTest::FCSM_TR)};
    EXPECT_TRUE(stubbed.IsImmediate());
    EXPECT_FALSE(stubbed.U1());
    EXPECT_TRUE(block.empty());
}

TEST_F(State, Conditions) {
    // A condition made from a bool uses neither flags nor predicate, so it folds to an immediate.
    EXPECT_TRUE(ir.Condition(IR::Condition{true}).U1());
    EXPECT_FALSE(ir.Condition(IR::Condition{false}).U1());
    EXPECT_TRUE(block.empty());

    const U1 eq_p2{ir.Condition(IR::Condition{FlowTest::EQ, Pred::P2})};
    using enum Opcode;
    // The flow test is emitted first, four instructions for EQ, then the predicate read, and last
    // the LogicalAnd that joins them.
    ASSERT_EQ(Opcodes(), (std::vector<Opcode>{GetZFlag, GetSFlag, LogicalNot, LogicalAnd,
                                               GetPred, LogicalAnd}));
    // Index 3 is the LogicalAnd that ends the EQ expression, and index 4 is the predicate read.
    const auto flow_value{std::next(block.begin(), 3)};
    const auto pred_value{std::next(block.begin(), 4)};
    // The operand order is the opposite of the order of emission: the predicate is operand 0
    // although it was appended after the flow test.
    EXPECT_EQ(InstOf(eq_p2).Arg(0).Inst(), &*pred_value);
    EXPECT_EQ(InstOf(eq_p2).Arg(1).Inst(), &*flow_value);
    EXPECT_EQ(pred_value->Arg(0), Value{Pred::P2});

    Block fresh{inst_pool};
    IREmitter emitter{fresh};
    // The constant false from F is not used to simplify: the predicate is still read, and the
    // LogicalAnd keeps the immediate as operand 1. Only the predicate PT and bool conditions fold.
    const U1 never{emitter.Condition(IR::Condition{FlowTest::F, Pred::P0})};
    ASSERT_EQ(fresh.size(), 2U);
    EXPECT_EQ(fresh.front().GetOpcode(), GetPred);
    EXPECT_EQ(InstOf(never).GetOpcode(), LogicalAnd);
    EXPECT_EQ(InstOf(never).Arg(1), Value{false});

    Block negated{inst_pool};
    IREmitter negated_emitter{negated};
    (void)negated_emitter.Condition(IR::Condition{FlowTest::NE, Pred::P1, true});
    std::vector<Opcode> appended;
    for (const Inst& inst : negated) {
        appended.push_back(inst.GetOpcode());
    }
    // The first LogicalNot belongs to NE and inverts Z; the second follows the predicate read and
    // comes from the negation flag. That flag inverts P1 alone, not the flow test or the combined
    // result.
    EXPECT_EQ(appended, (std::vector<Opcode>{GetZFlag, LogicalNot, GetPred, LogicalNot,
                                             LogicalAnd}));
}

} // namespace
} // namespace EmitterTest
