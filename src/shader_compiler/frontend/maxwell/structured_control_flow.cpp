/*
 * Turns a control flow graph with arbitrary branches into a syntax list of nested ifs, loops and
 * breaks. A first pass inlines the entry function's calls into one flat list of labels, code and
 * conditional gotos, then removes the gotos from last to first, moving each into its label's list
 * and replacing it with structure. A second pass walks the resulting tree, which must be free of
 * gotos by then, emits IR into blocks, links them and appends syntax nodes. Both passes draw
 * statements from one pool. A boolean variable per label carries a pending jump across the borders
 * of ifs and loops.
 */
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <boost/intrusive/list.hpp>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/maxwell/demote_combination.h"
#include "shader_compiler/frontend/maxwell/structured_control_flow.h"
#include "shader_compiler/frontend/maxwell/translate/translate.h"

namespace Shader::Maxwell {
namespace {
struct Statement;

// Statements live in a pool that goes away as a whole, so their links need
// no unlinking on destruction.
using TreeHook =
    boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::normal_link>>;
using Tree = boost::intrusive::list<Statement, boost::intrusive::base_hook<TreeHook>,
                                    boost::intrusive::constant_time_size<false>>;
using Node = Tree::iterator;

// Conditions are built from GuestCondition, Not, Or, GotoVariable and IndirectBranchMatch, which
// VisitExpr evaluates; the other types make up the tree itself. Goto exists only while GotoPass
// runs: Visit throws on one that is left.
enum class StatementType : u32 {
    Code,
    Goto,
    Label,
    If,
    Loop,
    Break,
    Return,
    Kill,
    Unreachable,
    Function,
    GuestCondition,
    Not,
    Or,
    SetGotoVariable,
    SetIndirectBranchVariable,
    GotoVariable,
    IndirectBranchMatch,
};

// One node of the statement tree, or an expression (expressions belong to
// no list and point at the root). Only the fields of its type are used.
struct Statement : TreeHook {
    Statement(StatementType type_, Statement* up_) : up{up_}, type{type_} {}

    Tree children;
    Flow::Block* block{};
    // Where a Goto jumps to. The iterator stays good while the label is spliced from list to list,
    // because an intrusive list relinks the node in place.
    Node label{};
    // Several statements may share one condition, as the loop and the goto made by Lift do; each
    // use evaluates it anew.
    Statement* cond{};
    Statement* op_a{};
    Statement* op_b{};
    IR::Condition guest_cond{};
    // Number of a label and of the goto variable that belongs to it.
    u32 id{};
    u32 location{};
    s32 branch_offset{};
    IR::Reg branch_reg{};
    // Null only at the root. Splicing does not touch it, so a move under a new parent has to set
    // it again, as CreateParent does.
    Statement* up;
    StatementType type;
};

bool HasChildren(StatementType type) {
    return type == StatementType::If || type == StatementType::Loop ||
           type == StatementType::Function;
}

// Depth below the root: 0 for the root itself, 1 for its children, 2 for a statement inside an if
// of the root.
size_t Level(const Statement* stmt) {
    size_t level{0};
    for (const Statement* node{stmt->up}; node != nullptr; node = node->up) {
        ++level;
    }
    return level;
}

// After walking the deeper parent up to the other's level, the parents are
// the same statement.
bool IsDirectlyRelated(const Statement* goto_stmt, const Statement* label_stmt) {
    const Statement* goto_parent{goto_stmt->up};
    const Statement* label_parent{label_stmt->up};
    size_t goto_level{Level(goto_stmt)};
    size_t label_level{Level(label_stmt)};
    // A goto at level 3, in a loop in an if of the root, and a label at level 1: two steps lead
    // from the loop over the if to the root, which is also the label's parent, so they are
    // related.
    while (goto_level > label_level) {
        goto_parent = goto_parent->up;
        --goto_level;
    }
    while (label_level > goto_level) {
        label_parent = label_parent->up;
        --label_level;
    }
    return goto_parent == label_parent;
}

// True when the two sit in separate branches of the tree, for example the goto in one if and the
// label in the next one. Neither list holds an ancestor of the other statement, so the goto has to
// move outward first.
bool IsIndirectlyRelated(const Statement* goto_stmt, const Statement* label_stmt) {
    return goto_stmt->up != label_stmt->up && !IsDirectlyRelated(goto_stmt, label_stmt);
}

// `right` comes after `left` in their common list.
bool AreOrdered(Node left, Node right) {
    // The search starts behind left, so a node is not ordered before itself, and a right from
    // another list is not found.
    const Node end{left->up->children.end()};
    for (Node it{std::next(left)}; it != end; ++it) {
        if (it == right) {
            return true;
        }
    }
    return false;
}

// The ancestor of `nephew` (or itself) that is a sibling of `uncle`.
Node SiblingFromNephew(const Statement* uncle, Node nephew) {
    Statement* it{&*nephew};
    // Ends only if nephew or one of its ancestors has the same parent as uncle. Callers ensure
    // this by first making goto and label directly related, with the goto no deeper than the
    // label.
    while (it->up != uncle->up) {
        it = it->up;
    }
    return Tree::s_iterator_to(*it);
}

// True when the label, or the construct that holds it, stands before the goto. MoveInward only
// works forward, because it wraps what lies between goto and construct, so Lift has to bring the
// goto in front first.
bool NeedsLift(Node goto_stmt, Node label_stmt) {
    const Node sibling{SiblingFromNephew(&*goto_stmt, label_stmt)};
    return AreOrdered(sibling, goto_stmt);
}

class GotoPass {
public:
    GotoPass(Flow::CFG& cfg, ObjectPool<Statement>& stmt_pool)
        : pool{stmt_pool}, root_stmt{StatementType::Function, nullptr} {
        std::vector<Node> gotos;
        // Shared by the entry function and each inlined callee, so that no two labels get the same
        // number and their goto variables stay apart.
        u32 label_id{0};
        Flow::Function& entry{cfg.Functions().front()};
        BuildTree(cfg, entry, label_id, gotos, root_stmt.children.end(), std::nullopt, 0);
        // The gotos are stored in program order and worked off backwards. The stored iterators
        // survive the rebuilding of the tree, since a goto that gets wrapped into a new if or loop
        // is relinked, not copied.
        for (auto it = gotos.rbegin(); it != gotos.rend(); ++it) {
            RemoveGoto(*it);
        }
    }

    Statement& RootStatement() noexcept {
        return root_stmt;
    }

private:
    Statement* Create(StatementType type, Statement* up) {
        return pool.Create(type, up);
    }

    Statement* CreateCondition(IR::Condition cond) {
        Statement* const stmt{Create(StatementType::GuestCondition, &root_stmt)};
        stmt->guest_cond = cond;
        return stmt;
    }

    Statement* CreateGoto(Node label, Statement* cond, Statement* up) {
        Statement* const stmt{Create(StatementType::Goto, up)};
        stmt->label = label;
        stmt->cond = cond;
        return stmt;
    }

    Statement* CreateSetVariable(u32 id, Statement* op, Statement* up) {
        Statement* const stmt{Create(StatementType::SetGotoVariable, up)};
        stmt->id = id;
        stmt->op_a = op;
        return stmt;
    }

    Statement* CreateVariable(u32 id) {
        Statement* const stmt{Create(StatementType::GotoVariable, &root_stmt)};
        stmt->id = id;
        return stmt;
    }

    Statement* CreateNot(Statement* op) {
        Statement* const stmt{Create(StatementType::Not, &root_stmt)};
        stmt->op_a = op;
        return stmt;
    }

    // Moves a list into a new If or Loop. Only the direct children need a new parent link; deeper
    // statements keep theirs. Without the update Level and SiblingFromNephew would still follow
    // the old parent.
    Statement* CreateParent(StatementType type, Statement* cond, Tree&& children, Statement* up) {
        Statement* const stmt{Create(type, up)};
        stmt->cond = cond;
        stmt->children.swap(children);
        for (Statement& child : stmt->children) {
            child.up = stmt;
        }
        return stmt;
    }

    // Lays the function out as one flat run of statements in front of insertion_point, directly
    // under the root. Labels for all blocks go in first so that forward branches find their
    // target; a second loop then fills the space behind each label. return_label is where Return
    // blocks jump, and is empty for the entry function.
    void BuildTree(Flow::CFG& cfg, Flow::Function& function, u32& label_id,
                   std::vector<Node>& gotos, Node insertion_point,
                   std::optional<Node> return_label, u32 call_depth) {
        // Checked before anything is inserted, because a guest function that calls itself would be
        // inlined without end. The entry function counts as depth 0.
        if (call_depth > MAX_INLINED_CALL_DEPTH) {
            throw NotImplementedException("Call depth above {} (recursive CAL)",
                                          MAX_INLINED_CALL_DEPTH);
        }
        // Counts inlined copies, not functions: a 10-block function called from 3 places adds 30.
        // Nested calls multiply, so the depth limit alone would still let the tree grow very
        // large.
        inlined_blocks += function.blocks.size();
        if (inlined_blocks > MAX_INLINED_BLOCKS) {
            throw NotImplementedException("Inlining more than {} blocks", MAX_INLINED_BLOCKS);
        }
        Statement* const false_stmt{CreateCondition(IR::Condition{false})};
        Tree& root{root_stmt.children};
        // Each inlined copy has a map of its own, so two calls of the same function jump within
        // their own labels.
        absl::flat_hash_map<const Flow::Block*, Node> local_labels;
        local_labels.reserve(function.blocks.size());
        for (Flow::Block& block : function.blocks) {
            Statement* const label{Create(StatementType::Label, &root_stmt)};
            label->id = label_id++;
            local_labels.emplace(&block, root.insert(insertion_point, *label));
        }
        const auto label_of{[&](const Flow::Block* block) {
            const auto it{local_labels.find(block)};
            if (it == local_labels.end()) {
                throw LogicError("Branch to a block outside its function");
            }
            return it->second;
        }};
        for (Flow::Block& block : function.blocks) {
            const Node label{local_labels.at(&block)};
            // Label of the following block, or insertion_point behind the last block. Inserting
            // before it keeps statements in the order they are added: reset, code, then the jumps.
            const Node next{std::next(label)};
            // The variable starts false at the top of the program, since a rebuilt if or loop may
            // read it before a goto has set it. The second reset, behind the label, marks the jump
            // as done; otherwise a later round of a loop could take it again.
            root.push_front(*CreateSetVariable(label->id, false_stmt, &root_stmt));
            root.insert(next, *CreateSetVariable(label->id, false_stmt, &root_stmt));
            Statement* const code{Create(StatementType::Code, &root_stmt)};
            code->block = &block;
            root.insert(next, *code);

            const auto add_goto{[&](Node target, Statement* cond) {
                gotos.push_back(root.insert(next, *CreateGoto(target, cond, &root_stmt)));
            }};
            switch (block.end_class) {
            case Flow::EndClass::Branch: {
                Statement* const always_true{CreateCondition(IR::Condition{true})};
                const auto [pred, negated]{block.cond.GetPred()};
                // A constant condition needs one goto: PT takes branch_true, negated PT takes
                // branch_false. Otherwise the goto to branch_false can be unconditional, because
                // it is only reached when the first one was not taken.
                if (block.cond.GetFlowTest() == IR::FlowTest::T && pred == IR::Pred::PT) {
                    add_goto(label_of(negated ? block.branch_false : block.branch_true),
                             always_true);
                } else {
                    add_goto(label_of(block.branch_true), CreateCondition(block.cond));
                    add_goto(label_of(block.branch_false), always_true);
                }
                break;
            }
            case Flow::EndClass::IndirectBranch: {
                // The target is register plus offset, computed once before the gotos that compare
                // it with the known addresses. If none matches, control reaches the Unreachable
                // behind them.
                Statement* const set{Create(StatementType::SetIndirectBranchVariable, &root_stmt)};
                set->branch_offset = block.branch_offset;
                set->branch_reg = block.branch_reg;
                root.insert(next, *set);
                for (const Flow::IndirectBranch& branch : block.indirect_branches) {
                    Statement* const match{
                        Create(StatementType::IndirectBranchMatch, &root_stmt)};
                    match->location = branch.address;
                    add_goto(label_of(branch.block), match);
                }
                root.insert(next, *Create(StatementType::Unreachable, &root_stmt));
                break;
            }
            case Flow::EndClass::Call: {
                // The callee is copied in between this block's code and the next label. Its Return
                // blocks jump to the label of return_block in the caller, which exists already
                // because the labels were all made first.
                Flow::Function& call{cfg.Functions()[block.function_call]};
                BuildTree(cfg, call, label_id, gotos, next, label_of(block.return_block),
                          call_depth + 1);
                break;
            }
            case Flow::EndClass::Exit:
                root.insert(next, *Create(StatementType::Return, &root_stmt));
                break;
            case Flow::EndClass::Return:
                if (!return_label) {
                    throw LogicError("Return outside a called function");
                }
                add_goto(*return_label, CreateCondition(block.cond));
                break;
            case Flow::EndClass::Kill:
                root.insert(next, *Create(StatementType::Kill, &root_stmt));
                break;
            }
        }
    }

    // Makes goto and label siblings, then replaces the goto with structure. The Move helpers and
    // Lift erase the goto they are given and return its successor, so each result has to be kept.
    void RemoveGoto(Node goto_stmt) {
        const Node label_stmt{goto_stmt->label};
        if (IsIndirectlyRelated(&*goto_stmt, &*label_stmt)) {
            // Goto in one if, label in the next: one outward move puts the goto behind its if in
            // the common parent. There it is directly related to the label and can go on inward.
            while (!IsDirectlyRelated(&*goto_stmt, &*label_stmt)) {
                goto_stmt = MoveOutward(goto_stmt);
            }
        }
        const size_t label_level{Level(&*label_stmt)};
        size_t goto_level{Level(&*goto_stmt)};
        if (goto_level > label_level) {
            while (goto_level > label_level) {
                goto_stmt = MoveOutward(goto_stmt);
                --goto_level;
            }
        } else {
            // Equal levels come here too. Lift wraps goto and label into a new loop, which makes
            // both one level deeper, so the goto's level is read again.
            if (NeedsLift(goto_stmt, label_stmt)) {
                goto_stmt = Lift(goto_stmt);
                goto_level = Level(&*goto_stmt);
            }
            while (goto_level < Level(&*label_stmt)) {
                goto_stmt = MoveInward(goto_stmt);
                ++goto_level;
            }
        }
        if (goto_stmt->up != label_stmt->up) {
            throw LogicError("Goto is not a sibling of its label");
        }
        Tree& body{goto_stmt->up->children};
        // A jump to the very next statement does nothing, whatever its condition. This also
        // finishes the plain backward jump between siblings: Lift has already built the loop and
        // left the goto right in front of its label.
        if (std::next(goto_stmt) == label_stmt) {
            body.erase(goto_stmt);
        } else if (AreOrdered(goto_stmt, label_stmt)) {
            EliminateAsConditional(goto_stmt, label_stmt);
        } else {
            // Only gotos that the first branch moved outward get here; after the other branch the
            // goto stands in front of its label.
            EliminateAsLoop(goto_stmt, label_stmt);
        }
    }

    // Only ifs and loops can be left. A goto directly under the root has nowhere to go, so a
    // Function parent throws.
    Node MoveOutward(Node goto_stmt) {
        switch (goto_stmt->up->type) {
        case StatementType::If:
            return MoveOutwardIf(goto_stmt);
        case StatementType::Loop:
            return MoveOutwardLoop(goto_stmt);
        default:
            throw LogicError("Invalid outward movement");
        }
    }

    // The goto on the label's variable that continues an outward move,
    // directly after `parent` in its own parent.
    Node GotoAfter(Statement* parent, Node label) {
        Tree& outer{parent->up->children};
        const Node after_parent{std::next(Tree::s_iterator_to(*parent))};
        return outer.insert(after_parent,
                            *CreateGoto(label, CreateVariable(label->id), parent->up));
    }

    // Turns if { A; goto L if c; B } into if { A; v = c; if !v { B } } followed by goto L if v,
    // where v is the variable of L.
    Node MoveOutwardIf(Node goto_stmt) {
        Statement* const parent{goto_stmt->up};
        Tree& body{parent->children};
        const Node label{goto_stmt->label};
        const u32 label_id{label->id};
        // The condition is saved where the goto stood, because the statements behind it may change
        // what it reads before the outer goto tests it.
        body.insert(goto_stmt, *CreateSetVariable(label_id, goto_stmt->cond, parent));

        Tree if_body;
        if_body.splice(if_body.end(), body, std::next(goto_stmt), body.end());
        Statement* const neg_var{CreateNot(CreateVariable(label_id))};
        body.insert(goto_stmt,
                    *CreateParent(StatementType::If, neg_var, std::move(if_body), parent));
        body.erase(goto_stmt);
        return GotoAfter(parent, label);
    }

    // Turns loop { A; goto L if c; B } into loop { A; v = c; break if v; B } followed by goto L if
    // v. The variable tells the outer goto why the loop was left.
    Node MoveOutwardLoop(Node goto_stmt) {
        Statement* const parent{goto_stmt->up};
        Tree& body{parent->children};
        const Node label{goto_stmt->label};
        const u32 label_id{label->id};
        body.insert(goto_stmt, *CreateSetVariable(label_id, goto_stmt->cond, parent));

        Statement* const break_stmt{Create(StatementType::Break, parent)};
        break_stmt->cond = CreateVariable(label_id);
        body.insert(goto_stmt, *break_stmt);
        body.erase(goto_stmt);
        return GotoAfter(parent, label);
    }

    // Turns a backward jump into loop { goto L if v; S; v = c } while v, where S runs from the
    // statement holding L up to the old goto. With v false in the first round, S runs from its
    // start. If c holds at the end, the next round begins with v true and the new goto, now in
    // front of L, jumps.
    Node Lift(Node goto_stmt) {
        Statement* const parent{goto_stmt->up};
        Tree& body{parent->children};
        const Node label{goto_stmt->label};
        const u32 label_id{label->id};
        const Node outer_stmt{SiblingFromNephew(&*goto_stmt, label)};
        // A Break leaves the innermost loop around it. Among the statements to be wrapped it would
        // leave the new loop instead of its own, so this shape is refused.
        if (std::any_of(outer_stmt, goto_stmt,
                        [](const Statement& stmt) { return stmt.type == StatementType::Break; })) {
            throw NotImplementedException("Capturing statement with break nodes");
        }
        Tree loop_body;
        loop_body.splice(loop_body.end(), body, outer_stmt, goto_stmt);
        Statement* const variable{CreateVariable(label_id)};
        Statement* const loop{
            CreateParent(StatementType::Loop, variable, std::move(loop_body), parent)};
        body.insert(goto_stmt, *loop);

        Tree& loop_children{loop->children};
        const Node new_goto{
            loop_children.insert(loop_children.begin(), *CreateGoto(label, variable, loop))};
        // Placed last so that the old condition is evaluated where the goto stood: after the
        // wrapped statements and before the loop tests the variable.
        loop_children.push_back(*CreateSetVariable(label_id, goto_stmt->cond, loop));
        body.erase(goto_stmt);
        return new_goto;
    }

    // Moves the goto into the later sibling that holds the label. For an if, goto L if c; B; if d
    // { ... L ... } becomes v = c; if !v { B }; if v or d { goto L if v; ... L ... }.
    Node MoveInward(Node goto_stmt) {
        Statement* const parent{goto_stmt->up};
        Tree& body{parent->children};
        const Node label{goto_stmt->label};
        const u32 label_id{label->id};
        const Node outer_stmt{SiblingFromNephew(&*goto_stmt, label)};
        body.insert(goto_stmt, *CreateSetVariable(label_id, goto_stmt->cond, parent));

        // With nothing between goto and construct no if is built, since BodyBlock would throw on
        // an empty one.
        if (std::next(goto_stmt) != outer_stmt) {
            Tree if_body;
            if_body.splice(if_body.end(), body, std::next(goto_stmt), outer_stmt);
            Statement* const neg_var{CreateNot(CreateVariable(label_id))};
            body.insert(goto_stmt,
                        *CreateParent(StatementType::If, neg_var, std::move(if_body), parent));
        }
        body.erase(goto_stmt);

        switch (outer_stmt->type) {
        case StatementType::If: {
            // The if must also be entered when the jump is pending and its own condition d is
            // false. Further gotos into the same if nest the test: after labels 3 and 5 it reads
            // v5 or (v3 or d).
            Statement* const merged{Create(StatementType::Or, &root_stmt)};
            merged->op_a = CreateVariable(label_id);
            merged->op_b = outer_stmt->cond;
            outer_stmt->cond = merged;
            break;
        }
        case StatementType::Loop:
            // A loop tests its condition at the end, so its body is entered without any change.
            break;
        default:
            throw LogicError("Invalid inward movement");
        }
        Tree& nested{outer_stmt->children};
        return nested.insert(nested.begin(),
                             *CreateGoto(label, CreateVariable(label_id), &*outer_stmt));
    }

    // Turns goto L if c; B; L into if !c { B }; L. No variable is needed, as the condition is
    // still tested where the goto stood.
    void EliminateAsConditional(Node goto_stmt, Node label_stmt) {
        Statement* const parent{goto_stmt->up};
        Tree& body{parent->children};
        Tree if_body;
        if_body.splice(if_body.end(), body, std::next(goto_stmt), label_stmt);
        Statement* const cond{CreateNot(goto_stmt->cond)};
        body.insert(goto_stmt, *CreateParent(StatementType::If, cond, std::move(if_body), parent));
        // Erased last, since the goto marks the place for the new if and supplies its condition.
        body.erase(goto_stmt);
    }

    // Turns L; B; goto L if c into loop { L; B } while c. The label ends up one level deeper,
    // which is why RemoveGoto takes levels from the tree for each goto instead of storing them.
    void EliminateAsLoop(Node goto_stmt, Node label_stmt) {
        Statement* const parent{goto_stmt->up};
        Tree& body{parent->children};
        Tree loop_body;
        loop_body.splice(loop_body.end(), body, label_stmt, goto_stmt);
        body.insert(goto_stmt, *CreateParent(StatementType::Loop, goto_stmt->cond,
                                             std::move(loop_body), parent));
        body.erase(goto_stmt);
    }

    ObjectPool<Statement>& pool;
    Statement root_stmt;
    size_t inlined_blocks{};
};

// Walks the tree depth first and appends to the syntax list as it goes, so the list order is the
// nesting order: opening node, body, closing node, then the block that follows the construct.
class TranslatePass {
public:
    TranslatePass(ObjectPool<IR::Inst>& inst_pool_, ObjectPool<IR::Block>& block_pool_,
                  ObjectPool<Statement>& stmt_pool_, Environment& env_,
                  IR::AbstractSyntaxList& syntax_list_)
        : stmt_pool{stmt_pool_}, inst_pool{inst_pool_}, block_pool{block_pool_}, env{env_},
          syntax_list{syntax_list_} {}

    // break_block is where a Break leads: ifs pass it on, loops replace it with their merge block,
    // and it is null outside loops. fallthrough_block takes control at the end of the list: the
    // merge block of an if, the continue block of a loop, null for the root.
    void Visit(Statement& parent, IR::Block* break_block, IR::Block* fallthrough_block) {
        // Null means that no block is open, as at the start and after Return or Unreachable.
        // Statements that follow then open a fresh block instead of adding to one that has ended.
        IR::Block* current_block{};
        const auto ensure_block{[&] {
            if (current_block == nullptr) {
                current_block = NewBlockNode();
            }
        }};
        Tree& tree{parent.children};
        for (auto it = tree.begin(); it != tree.end(); ++it) {
            Statement& stmt{*it};
            switch (stmt.type) {
            case StatementType::Label:
                break;
            case StatementType::Code:
                ensure_block();
                Translate(env, current_block, stmt.block->begin.Offset(),
                          stmt.block->end.Offset());
                break;
            case StatementType::SetGotoVariable: {
                ensure_block();
                IR::IREmitter ir{*current_block};
                ir.SetGotoVariable(stmt.id, VisitExpr(ir, *stmt.op_a));
                break;
            }
            case StatementType::SetIndirectBranchVariable: {
                ensure_block();
                IR::IREmitter ir{*current_block};
                const IR::U32 reg{ir.GetReg(stmt.branch_reg)};
                ir.SetIndirectBranchVariable(ir.IAdd(reg, ir.Imm32(stmt.branch_offset)));
                break;
            }
            case StatementType::If:
                ensure_block();
                current_block = VisitIf(parent, stmt, current_block, break_block);
                break;
            case StatementType::Loop:
                current_block = VisitLoop(parent, stmt, current_block);
                break;
            case StatementType::Break:
                ensure_block();
                current_block = VisitBreak(parent, stmt, current_block, break_block);
                break;
            case StatementType::Return: {
                ensure_block();
                IR::Block* const return_block{block_pool.Create(inst_pool)};
                IR::IREmitter{*return_block}.Epilogue();
                current_block->AddBranch(return_block);
                AppendBlockNode(return_block);
                AppendNode(IR::AbstractSyntaxNode::Type::Return);
                current_block = nullptr;
                break;
            }
            case StatementType::Kill: {
                ensure_block();
                // Demoting does not end the walk: the statements behind it go on in demote_block.
                AnchorNextCode(parent, stmt);
                IR::Block* const demote_block{block_pool.Create(inst_pool)};
                IR::IREmitter{*current_block}.DemoteToHelperInvocation();
                current_block->AddBranch(demote_block);
                AppendBlockNode(demote_block);
                current_block = demote_block;
                uses_demote_to_helper = true;
                break;
            }
            case StatementType::Unreachable:
                // The node needs a block in front of it even here, because BodyBlock and BuildASL
                // read the first node of a list as a block.
                if (current_block == nullptr) {
                    NewBlockNode();
                }
                AppendNode(IR::AbstractSyntaxNode::Type::Unreachable);
                current_block = nullptr;
                break;
            default:
                throw NotImplementedException("Statement type {}", static_cast<u32>(stmt.type));
            }
        }
        if (current_block != nullptr) {
            // Control runs off the end of the list. A nested body joins its construct; the root
            // has nothing to join, so its end is marked unreachable.
            if (fallthrough_block != nullptr) {
                current_block->AddBranch(fallthrough_block);
            } else {
                AppendNode(IR::AbstractSyntaxNode::Type::Unreachable);
            }
        }
    }

    [[nodiscard]] bool UsesDemoteToHelper() const noexcept {
        return uses_demote_to_helper;
    }

private:
    IR::Block* VisitIf(Statement& parent, Statement& stmt, IR::Block* current_block,
                       IR::Block* break_block) {
        AnchorNextCode(parent, stmt);
        IR::Block* const merge_block{block_pool.Create(inst_pool)};
        IR::IREmitter ir{*current_block};
        const IR::U1 cond{ir.ConditionRef(VisitExpr(ir, *stmt.cond))};
        // The slot is reserved before the body is visited and filled afterwards, because the
        // body's first block is known only then. An index stays valid while the list grows.
        const size_t if_node_index{syntax_list.size()};
        syntax_list.emplace_back();
        const size_t then_node_index{syntax_list.size()};
        Visit(stmt, break_block, merge_block);
        IR::Block* const then_block{BodyBlock(then_node_index)};
        current_block->AddBranch(then_block);
        current_block->AddBranch(merge_block);

        IR::AbstractSyntaxNode& if_node{syntax_list[if_node_index]};
        if_node.type = IR::AbstractSyntaxNode::Type::If;
        if_node.data.if_node.cond = cond;
        if_node.data.if_node.body = then_block;
        if_node.data.if_node.merge = merge_block;

        IR::AbstractSyntaxNode& endif_node{AppendNode(IR::AbstractSyntaxNode::Type::EndIf)};
        endif_node.data.end_if.merge = merge_block;
        AppendBlockNode(merge_block);
        return merge_block;
    }

    // Builds a loop that tests at the end: header to body, body to continue block, and from there
    // back to the header while the condition holds, else on to the merge block. The list order is
    // header, Loop, body, continue block, Repeat, merge block.
    IR::Block* VisitLoop(Statement& parent, Statement& stmt, IR::Block* current_block) {
        IR::Block* const loop_header{block_pool.Create(inst_pool)};
        // No block is open if the loop comes first in its list or right after a Return or
        // Unreachable.
        if (current_block != nullptr) {
            current_block->AddBranch(loop_header);
        }
        AppendBlockNode(loop_header);
        IR::Block* const continue_block{block_pool.Create(inst_pool)};
        AnchorNextCode(parent, stmt);
        IR::Block* const merge_block{block_pool.Create(inst_pool)};
        const size_t loop_node_index{syntax_list.size()};
        syntax_list.emplace_back();
        const size_t body_node_index{syntax_list.size()};
        Visit(stmt, merge_block, continue_block);

        // Emitted into the continue block, which runs after the body, so the test sees the goto
        // variables as the body left them.
        IR::IREmitter ir{*continue_block};
        const IR::U1 cond{ir.ConditionRef(VisitExpr(ir, *stmt.cond))};
        IR::Block* const body_block{BodyBlock(body_node_index)};
        loop_header->AddBranch(body_block);
        continue_block->AddBranch(loop_header);
        continue_block->AddBranch(merge_block);

        IR::AbstractSyntaxNode& loop_node{syntax_list[loop_node_index]};
        loop_node.type = IR::AbstractSyntaxNode::Type::Loop;
        loop_node.data.loop.body = body_block;
        loop_node.data.loop.continue_block = continue_block;
        loop_node.data.loop.merge = merge_block;

        AppendBlockNode(continue_block);
        IR::AbstractSyntaxNode& repeat_node{AppendNode(IR::AbstractSyntaxNode::Type::Repeat)};
        repeat_node.data.repeat.cond = cond;
        repeat_node.data.repeat.loop_header = loop_header;
        repeat_node.data.repeat.merge = merge_block;
        AppendBlockNode(merge_block);
        return merge_block;
    }

    IR::Block* VisitBreak(Statement& parent, Statement& stmt, IR::Block* current_block,
                          IR::Block* break_block) {
        if (break_block == nullptr) {
            throw LogicError("Break outside a loop");
        }
        AnchorNextCode(parent, stmt);
        IR::Block* const skip_block{block_pool.Create(inst_pool)};
        IR::IREmitter ir{*current_block};
        const IR::U1 cond{ir.ConditionRef(VisitExpr(ir, *stmt.cond))};
        // The first branch leaves the loop when the condition holds; skip_block takes up the
        // statements behind the break.
        current_block->AddBranch(break_block);
        current_block->AddBranch(skip_block);

        IR::AbstractSyntaxNode& break_node{AppendNode(IR::AbstractSyntaxNode::Type::Break)};
        break_node.data.break_node.cond = cond;
        break_node.data.break_node.merge = break_block;
        break_node.data.break_node.skip = skip_block;
        AppendBlockNode(skip_block);
        return skip_block;
    }

    // The first block of a body visited from `node_index`. Goto elimination
    // never leaves a construct empty; if it did, there would be no body.
    IR::Block* BodyBlock(size_t node_index) {
        // Visit emits a block before any other node, since statements open one and a loop appends
        // its header. An index equal to the size means that Visit appended nothing, so there is no
        // node to read.
        if (node_index == syntax_list.size()) {
            throw LogicError("Structured construct without a body");
        }
        return syntax_list[node_index].data.block;
    }

    // Emits the condition through ir at the place of use and returns its value. Both sides of an
    // Or are emitted; there is no short circuit.
    IR::U1 VisitExpr(IR::IREmitter& ir, const Statement& stmt) {
        switch (stmt.type) {
        case StatementType::GuestCondition:
            return ir.Condition(stmt.guest_cond);
        case StatementType::Not:
            return ir.LogicalNot(VisitExpr(ir, *stmt.op_a));
        case StatementType::Or: {
            const IR::U1 b{VisitExpr(ir, *stmt.op_b)};
            const IR::U1 a{VisitExpr(ir, *stmt.op_a)};
            return ir.LogicalOr(a, b);
        }
        case StatementType::GotoVariable:
            return ir.GetGotoVariable(stmt.id);
        case StatementType::IndirectBranchMatch:
            return ir.IEqual(ir.GetIndirectBranchVariable(), ir.Imm32(stmt.location));
        default:
            throw NotImplementedException("Statement type {}", static_cast<u32>(stmt.type));
        }
    }

    // Makes sure a Code statement follows `stmt` (skipping plain statements),
    // so the block after the construct has code to start it.
    void AnchorNextCode(Statement& parent, Statement& stmt) {
        Tree& tree{parent.children};
        auto it{std::next(Tree::s_iterator_to(stmt))};
        // With an if, a variable assignment and then code, the search reaches the code and nothing
        // is added. With a loop in place of the code it stops there, and empty code goes in right
        // behind the if.
        while (it != tree.end() && it->type != StatementType::Code && !HasChildren(it->type)) {
            ++it;
        }
        if (it != tree.end() && it->type == StatementType::Code) {
            return;
        }
        Statement* const code{stmt_pool.Create(StatementType::Code, &parent)};
        code->block = &empty_flow_block;
        // Directly behind stmt, so the loop in Visit comes to it next.
        tree.insert(std::next(Tree::s_iterator_to(stmt)), *code);
    }

    IR::Block* NewBlockNode() {
        IR::Block* const block{block_pool.Create(inst_pool)};
        AppendBlockNode(block);
        return block;
    }

    void AppendBlockNode(IR::Block* block) {
        AppendNode(IR::AbstractSyntaxNode::Type::Block).data.block = block;
    }

    // Callers fill in the returned node before they append another one, since growing the list may
    // move its elements.
    IR::AbstractSyntaxNode& AppendNode(IR::AbstractSyntaxNode::Type type) {
        IR::AbstractSyntaxNode& node{syntax_list.emplace_back()};
        node.type = type;
        return node;
    }

    ObjectPool<Statement>& stmt_pool;
    ObjectPool<IR::Inst>& inst_pool;
    ObjectPool<IR::Block>& block_pool;
    Environment& env;
    IR::AbstractSyntaxList& syntax_list;
    bool uses_demote_to_helper{};
    // Translating it appends nothing: begin and end are the same (unset)
    // location.
    Flow::Block empty_flow_block{};
};
} // namespace

IR::AbstractSyntaxList BuildASL(ObjectPool<IR::Inst>& inst_pool, ObjectPool<IR::Block>& block_pool,
                                Environment& env, Flow::CFG& cfg,
                                const HostTranslateInfo& host_info) {
    // Declared before the passes, since the tree's nodes live in it until the walk ends. The
    // result points to blocks from the caller's block_pool, so that pool has to outlive the list.
    ObjectPool<Statement> stmt_pool{64};
    GotoPass goto_pass{cfg, stmt_pool};
    IR::AbstractSyntaxList syntax_list;
    TranslatePass translate_pass{inst_pool, block_pool, stmt_pool, env, syntax_list};
    translate_pass.Visit(goto_pass.RootStatement(), nullptr, nullptr);

    if (syntax_list.empty()) {
        throw LogicError("Structured program without blocks");
    }
    IR::Block& first_block{*syntax_list.front().data.block};
    // The first block already holds the variable resets by now, so the prologue is inserted at its
    // beginning instead of being appended.
    IR::IREmitter{first_block, first_block.begin()}.Prologue();
    // Runs on the finished list, and only if a Kill was emitted and the host asks for it.
    if (translate_pass.UsesDemoteToHelper() && host_info.needs_demote_reorder) {
        CombineDemotes(syntax_list);
    }
    return syntax_list;
}

} // namespace Shader::Maxwell
