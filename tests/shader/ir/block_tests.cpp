// Blocks, post order, the text dump, programs and the pools.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define SHADER_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SHADER_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef SHADER_TEST_UNDER_ASAN
// Defined as 0 rather than left undefined, so the later checks can use a plain #if.
#define SHADER_TEST_UNDER_ASAN 0
#endif
#if SHADER_TEST_UNDER_ASAN
// From the sanitizer runtime (gcc ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "message_of.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/frontend/ir/post_order.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/object_pool.h"

namespace {

using namespace Shader;
using namespace Shader::IR;

using ShaderTest::MessageOf;

// Instruction and block addresses vary from run to run.
std::string MaskAddresses(const std::string& text) {
    // Lower case only: in "IAdd32" the capitals are copied one by one and "dd32" is a run of 4.
    const auto is_hex = [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); };
    std::string result;
    for (size_t pos = 0; pos < text.size();) {
        size_t run{0};
        while (pos + run < text.size() && is_hex(text[pos + run])) {
            ++run;
        }
        // Only a run of exactly 16 digits counts as an address, so shorter numbers such as the
        // 13-digit 1099511627776 stay in the text.
        if (run == 16) {
            result += "ADDRESS";
        } else {
            result.append(text, pos, std::max<size_t>(run, 1));
        }
        // A character that is not a hex digit gives a run of 0; advancing by at least 1 keeps the
        // loop from standing still.
        pos += std::max<size_t>(run, 1);
    }
    return result;
}

// Wraps a block as a syntax node, the form in which PostOrder takes its root.
AbstractSyntaxNode BlockNode(Block* block) {
    AbstractSyntaxNode node;
    node.type = AbstractSyntaxNode::Type::Block;
    node.data.block = block;
    return node;
}

class BlockTest : public ::testing::Test {
protected:
    Block* NewBlock() {
        return block_pool.Create(inst_pool);
    }
    // Inserting before end() places the instruction last, and unlike the way AppendNewInst is used
    // below, this hands back a pointer that later arguments can refer to.
    static Inst* Append(Block* block, Opcode op, std::initializer_list<Value> args = {}) {
        return &*block->PrependNewInst(block->end(), op, args);
    }

    // Declared before block_pool so that it is destroyed after it: blocks still link these
    // instructions when they go.
    ObjectPool<Inst> inst_pool{64};
    ObjectPool<Block> block_pool{8};
};

TEST_F(BlockTest, BranchesAreAddedOnceEachWay) {
    Block* const a{NewBlock()};
    Block* const b{NewBlock()};
    a->AddBranch(b);
    // Both lists already hold the edge here; the message shows that the successor list is checked
    // first.
    EXPECT_EQ(MessageOf<LogicError>([&] { a->AddBranch(b); }), "Successor already inserted");
    ASSERT_EQ(a->ImmSuccessors().size(), 1U);
    ASSERT_EQ(b->ImmPredecessors().size(), 1U);
    EXPECT_EQ(b->ImmPredecessors()[0], a);

    // A block whose edges moved away is still named among b's predecessors.
    Block moved_to{std::move(*a)};
    // The move took a's successors along but left b's predecessor list naming a, so the same call
    // now gets past the first check and fails on the second. The failed call must not leave a
    // half-added edge, hence the empty successor list and the single predecessor afterwards.
    EXPECT_TRUE(a->ImmSuccessors().empty());
    EXPECT_EQ(MessageOf<LogicError>([&] { a->AddBranch(b); }), "Predecessor already inserted");
    EXPECT_TRUE(a->ImmSuccessors().empty());
    EXPECT_EQ(b->ImmPredecessors().size(), 1U);
}

TEST_F(BlockTest, PostOrder) {
    Block* const single{NewBlock()};
    const BlockList just_root{PostOrder(BlockNode(single))};
    EXPECT_EQ(std::vector<Block*>(just_root.begin(), just_root.end()),
              std::vector<Block*>{single});

    // A block that branches to itself is its own successor and predecessor, yet is listed once.
    Block* const self{NewBlock()};
    self->AddBranch(self);
    EXPECT_EQ(self->ImmSuccessors()[0], self);
    EXPECT_EQ(self->ImmPredecessors()[0], self);
    EXPECT_EQ(PostOrder(BlockNode(self)).size(), 1U);

    Block* const a{NewBlock()};
    Block* const b{NewBlock()};
    Block* const c{NewBlock()};
    Block* const d{NewBlock()};
    a->AddBranch(b);
    a->AddBranch(c);
    b->AddBranch(d);
    c->AddBranch(d);
    // Successors are walked in the order they were added: a leads to b, b to d, so d finishes
    // first, then b; c finds d already visited and follows, and the root a comes last.
    const BlockList diamond{PostOrder(BlockNode(a))};
    EXPECT_EQ(std::vector<Block*>(diamond.begin(), diamond.end()),
              (std::vector<Block*>{d, b, c, a}));

    AbstractSyntaxNode not_a_block;
    not_a_block.type = AbstractSyntaxNode::Type::Return;
    EXPECT_EQ(MessageOf<LogicError>([&] { (void)PostOrder(not_a_block); }),
              "First node in abstract syntax list root is not a block");
}

TEST_F(BlockTest, NewInstructionsGoBeforeTheInsertionPointInCallOrder) {
    Block* const block{NewBlock()};
    Inst* const x{Append(block, Opcode::Epilogue)};
    // The iterator stays on x while instructions are inserted, so the second one lands between the
    // first and x.
    const auto at_x{Block::InstructionList::s_iterator_to(*x)};
    block->PrependNewInst(at_x, Opcode::Barrier);
    block->PrependNewInst(at_x, Opcode::Join);
    std::vector<Opcode> order;
    for (const Inst& inst : *block) {
        order.push_back(inst.GetOpcode());
    }
    EXPECT_EQ(order, (std::vector<Opcode>{Opcode::Barrier, Opcode::Join, Opcode::Epilogue}));
    EXPECT_EQ(block->size(), 3U);
}

TEST_F(BlockTest, WrongArgumentCountThrowsAfterLinking) {
    Block* const block{NewBlock()};
    // IAdd32 takes two arguments. The count is checked once the instruction is already in the
    // block, so whoever catches the error still finds it there with its arguments unset.
    EXPECT_EQ(MessageOf<InvalidArgument>(
                  [&] { block->AppendNewInst(Opcode::IAdd32, {Value{u32{1}}}); }),
              "Invalid number of arguments 1 in IAdd32");
    ASSERT_EQ(block->size(), 1U);
    EXPECT_TRUE(block->front().Arg(0).IsEmpty());
}

TEST_F(BlockTest, DumpOfTheDocumentedExample) {
    Block* const block{NewBlock()};
    Inst* const sum{Append(block, Opcode::IAdd32, {Value{u32{2}}, Value{u32{3}}})};
    Append(block, Opcode::SetRegister, {Value{Reg{0}}, Value{sum}});
    std::map<const Inst*, size_t> inst_to_index;
    size_t inst_index{0};
    // The map names the block $0; without an entry the header is a bare "Block", as in the last
    // check. The counter is incremented before use, so a start of 0 gives %1, and SetRegister,
    // which has no result, takes no number.
    const std::string text{DumpBlock(*block, {{block, 0}}, inst_to_index, inst_index)};
    EXPECT_EQ(MaskAddresses(text), "Block $0\n"
                                   "[ADDRESS] %1     = IAdd32 #2, #3 (uses: 1)\n"
                                   "[ADDRESS]          SetRegister R0, %1\n");
    EXPECT_EQ(DumpBlock(*NewBlock()), "Block\n");
}

TEST_F(BlockTest, DumpNumbersAtFirstUseAndShowsTypeErrors) {
    Block* const block{NewBlock()};
    Inst* const later{Append(block, Opcode::GetZFlag)};
    // Placed ahead of the instruction it uses: LogicalNot takes %1, then its argument takes %2 on
    // sight, and GetZFlag keeps that number when its own line is reached.
    block->PrependNewInst(Block::InstructionList::s_iterator_to(*later), Opcode::LogicalNot,
                          {Value{later}});
    // Building an instruction accepts an argument of the wrong type; the dump is what marks it.
    Append(block, Opcode::SetRegister, {Value{RZ}, Value{1.5f}});
    Append(block, Opcode::SetAttribute, {Value{Attribute::PositionX}, Value{0.1f}, Value{u32{0}}});
    Append(block, Opcode::SetPred, {Value{Pred::PT}, Value{false}});
    Append(block, Opcode::ConvertF64U64, {Value{u64{1} << 40}});
    // An F64 immediate has no printed form and an empty value counts as Void, so both arguments
    // show a placeholder plus a type error.
    Append(block, Opcode::IAdd64, {Value{2.0}, Value{}});
    EXPECT_EQ(MaskAddresses(DumpBlock(*block)),
              "Block\n"
              "[ADDRESS] %1     = LogicalNot %2 (uses: 0)\n"
              "[ADDRESS] %2     = GetZFlag (uses: 1)\n"
              "[ADDRESS]          SetRegister RZ, #1.5<type error: F32 != U32>\n"
              "[ADDRESS]          SetAttribute PositionX, #0.1, #0\n"
              "[ADDRESS]          SetPred PT, #false\n"
              "[ADDRESS] %3     = ConvertF64U64 #1099511627776 (uses: 0)\n"
              "[ADDRESS] %4     = IAdd64 <unknown immediate type><type error: F64 != U64>, "
              "<null><type error: Void != U64> (uses: 0)\n");
}

TEST_F(BlockTest, DumpNumberWidthIsAMinimum) {
    Block* const block{NewBlock()};
    Append(block, Opcode::LaneId);
    std::map<const Inst*, size_t> inst_to_index;
    // The next number is 123456, whose six digits exceed the padded width and are printed in full;
    // the shorter %7 below is padded.
    size_t inst_index{123455};
    EXPECT_EQ(MaskAddresses(DumpBlock(*block, {}, inst_to_index, inst_index)),
              "Block\n[ADDRESS] %123456 = LaneId (uses: 0)\n");
    EXPECT_EQ(inst_index, 123456U);
    // Without this the instruction would keep the number it got in the first dump.
    inst_to_index.clear();
    inst_index = 6;
    EXPECT_EQ(MaskAddresses(DumpBlock(*block, {}, inst_to_index, inst_index)),
              "Block\n[ADDRESS] %7     = LaneId (uses: 0)\n");
}

TEST_F(BlockTest, DumpOfPhiPairsAndRegisterErrors) {
    Block* const known{NewBlock()};
    Block* const unknown{NewBlock()};
    Inst* const value{Append(known, Opcode::UndefU32)};
    Inst* const phi{Append(known, Opcode::Phi)};
    // A Phi has no fixed result type; it carries it in its flags.
    phi->SetFlags(Type::U32);
    phi->AddPhiOperand(known, Value{value});
    phi->AddPhiOperand(unknown, Value{u32{4}});
    std::map<const Inst*, size_t> inst_to_index;
    size_t inst_index{1};
    // Only one of the two predecessors is in the map, so the other is printed by address. The
    // counter starts at 1, which makes the first instruction %2.
    EXPECT_EQ(MaskAddresses(DumpBlock(*known, {{known, 1}}, inst_to_index, inst_index)),
              "Block $1\n"
              "[ADDRESS] %2     = UndefU32 (uses: 1)\n"
              "[ADDRESS] %3     = Phi [ %2, {Block $1} ], [ #4, $<unknown block ADDRESS> ] "
              "(uses: 0)\n");

    Block* const bad{NewBlock()};
    // The out-of-range register is accepted here and rejected only when the dump formats it.
    Append(bad, Opcode::GetRegister, {Value{Reg{256}}});
    EXPECT_EQ(MessageOf<LogicError>([&] { (void)DumpBlock(*bad); }),
              "Invalid register with raw value 256");
}

TEST_F(BlockTest, ProgramDumpSharesNumbersAcrossBlocks) {
    Block* const a{NewBlock()};
    Block* const b{NewBlock()};
    Inst* const defined_in_b{Append(b, Opcode::GetCFlag)};
    Append(a, Opcode::SetZFlag, {Value{defined_in_b}});
    Program program;
    program.blocks = {a, b};
    // The blocks take 0 and 1, and instruction numbering carries on from 2 with an increment
    // before use, hence %3. It is assigned at the use in the first block and reused at the
    // definition in the second.
    EXPECT_EQ(MaskAddresses(DumpProgram(program)),
              "Block $0\n"
              "[ADDRESS]          SetZFlag %3\n"
              "\n"
              "Block $1\n"
              "[ADDRESS] %3     = GetCFlag (uses: 1)\n"
              "\n");
}

TEST_F(BlockTest, MovingAProgramLeavesTheSourceEmpty) {
    Program source;
    Block* const block{NewBlock()};
    source.syntax_list.push_back(BlockNode(block));
    source.blocks = {block};
    source.post_order_blocks = PostOrder(source.syntax_list.front());
    source.info.uses_lane_id = true;
    source.info.texture_descriptors.push_back({});
    source.stage = Stage::Compute;
    source.workgroup_size = {8, 4, 1};
    source.local_memory_size = 64;

    Program target{std::move(source)};
    EXPECT_EQ(target.blocks.size(), 1U);
    EXPECT_EQ(target.post_order_blocks.size(), 1U);
    EXPECT_TRUE(target.info.uses_lane_id);
    EXPECT_EQ(target.info.texture_descriptors.size(), 1U);
    EXPECT_EQ(target.workgroup_size[0], 8U);
    // A member-wise move would leave plain values as they were, such as local_memory_size at 64 or
    // the Compute stage; these checks require the source to go back to its defaults.
    EXPECT_TRUE(source.syntax_list.empty());
    EXPECT_TRUE(source.blocks.empty());
    EXPECT_TRUE(source.post_order_blocks.empty());
    EXPECT_FALSE(source.info.uses_lane_id);
    EXPECT_TRUE(source.info.texture_descriptors.empty());
    EXPECT_EQ(source.stage, Stage::VertexB);
    EXPECT_EQ(source.local_memory_size, 0U);
}

// Counts live objects so the pools' destructor runs can be seen.
struct Counted {
    explicit Counted(int& live_) : live{&live_} {
        ++*live;
    }
    ~Counted() {
        --*live;
    }
    int* live;
};

TEST(ObjectPools, ResetGrowsTheFirstChunkToWhatWasNeeded) {
    int live{0};
    ObjectPool<Counted> pool{32};
    // 65 objects in chunks of 32 fill two chunks and put one object in a third.
    for (int i = 0; i < 32 * 2 + 1; ++i) {
        (void)pool.Create(live);
    }
    EXPECT_EQ(pool.NumChunks(), 3U);
    pool.Reset();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(pool.NumChunks(), 1U);
    // The new capacity is the sum of the old chunks, 3 * 32, not the 65 objects created.
    EXPECT_EQ(pool.FirstChunkCapacity(), 96U);

    // A first chunk that did not fill up is kept as it is.
    for (int i = 0; i < 10; ++i) {
        (void)pool.Create(live);
    }
    pool.Reset();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(pool.NumChunks(), 1U);
    EXPECT_EQ(pool.FirstChunkCapacity(), 96U);
    {
        ObjectPool<Counted> unit{0}; // a chunk holds at least one object
        (void)unit.Create(live);
        (void)unit.Create(live);
        EXPECT_EQ(unit.NumChunks(), 2U);
    }
    EXPECT_EQ(live, 0);
    {
        // Destroying the pool without a Reset must run the destructors as well.
        ObjectPool<Counted> scoped{4};
        (void)scoped.Create(live);
        EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0);
}

// Bytes the program holds on the heap now, from the address sanitizer's
// allocator when it replaces the C library's (else from the C library,
// whose per-thread cache the test's environment turns off: it counts the
// blocks it holds as used).
std::size_t LiveHeapBytes() {
#if SHADER_TEST_UNDER_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    // Covers in-use arena memory; blocks that glibc serves through mmap are counted in another
    // field.
    return mallinfo2().uordblks;
#endif
}

// Grown Phi storage and pseudo-operation records belong to their
// instructions; resetting the pools frees them: the heap holds as much
// after each round as before it.
TEST(ObjectPools, ResetFreesWhatInstructionsOwn) {
    // Created outside the loop, so their first chunks belong to the baseline. One block and three
    // instructions fit in those chunks, which leaves the instructions' own allocations as the
    // growth being measured.
    ObjectPool<Inst> inst_pool{16};
    ObjectPool<Block> block_pool{4};
    for (int round = 0; round < 3; ++round) {
        const std::size_t before{LiveHeapBytes()};
        Block* const block{block_pool.Create(inst_pool)};
        Inst* const sum{&*block->PrependNewInst(block->end(), Opcode::IAdd32,
                                                {Value{u32{1}}, Value{u32{2}}})};
        // Makes sum own a pseudo-operation record.
        block->AppendNewInst(Opcode::GetCarryFromOp, {Value{sum}});
        Inst* const phi{&*block->PrependNewInst(block->end(), Opcode::Phi)};
        // Enough operands to push the Phi into heap storage.
        for (u32 i = 0; i < 40; ++i) {
            phi->AddPhiOperand(block, Value{i});
        }
        // Shows that something was allocated; otherwise the equality after the resets would prove
        // nothing.
        EXPECT_GT(LiveHeapBytes(), before) << "round " << round;
        // Blocks first: they unlink the instructions they list.
        block_pool.Reset();
        inst_pool.Reset();
        EXPECT_EQ(LiveHeapBytes(), before) << "round " << round;
    }
}

} // namespace
