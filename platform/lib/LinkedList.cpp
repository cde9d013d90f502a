/** @file
  Circular doubly linked lists with a head entry, EDK II style.
**/
#include <Library/BaseLib.h>

/** Make ListHead an empty list; returns ListHead. */
LIST_ENTRY *InitializeListHead(IN OUT LIST_ENTRY *ListHead)
{
  ListHead->ForwardLink = ListHead;
  ListHead->BackLink    = ListHead;
  return ListHead;
}

/** Insert Entry right after the head; returns ListHead. */
LIST_ENTRY *InsertHeadList(IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry)
{
  Entry->ForwardLink = ListHead->ForwardLink;
  Entry->BackLink    = ListHead;
  Entry->ForwardLink->BackLink = Entry;
  ListHead->ForwardLink = Entry;
  return ListHead;
}

/** Insert Entry before the head, at the end of the list; returns ListHead. */
LIST_ENTRY *InsertTailList(IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry)
{
  Entry->ForwardLink = ListHead;
  Entry->BackLink    = ListHead->BackLink;
  Entry->BackLink->ForwardLink = Entry;
  ListHead->BackLink = Entry;
  return ListHead;
}

/** The first entry, or List itself when the list is empty. */
LIST_ENTRY *GetFirstNode(IN CONST LIST_ENTRY *List)
{
  return List->ForwardLink;
}

/** The entry after Node, or List itself after the last entry. */
LIST_ENTRY *GetNextNode(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node)
{
  (void)List;
  return Node->ForwardLink;
}

/** The entry before Node, or List itself before the first entry. */
LIST_ENTRY *GetPreviousNode(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node)
{
  (void)List;
  return Node->BackLink;
}

/** TRUE when the list has no entries. */
BOOLEAN IsListEmpty(IN CONST LIST_ENTRY *ListHead)
{
  return (ListHead->ForwardLink == ListHead) ? TRUE : FALSE;
}

/** TRUE when Node is the head itself, i.e. a walk has passed the end. */
BOOLEAN IsNull(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node)
{
  return (Node == List) ? TRUE : FALSE;
}

/** TRUE when Node is the last entry of the list. */
BOOLEAN IsNodeAtEnd(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node)
{
  return (!IsNull(List, Node) && List->BackLink == Node) ? TRUE : FALSE;
}

/** Unlink Entry from its list; returns the entry that followed it. */
LIST_ENTRY *RemoveEntryList(IN CONST LIST_ENTRY *Entry)
{
  LIST_ENTRY *Next = Entry->ForwardLink;

  Next->BackLink = Entry->BackLink;
  Entry->BackLink->ForwardLink = Next;
  return Next;
}
